/*
 * Decides a hidden start by one search through the arguments.
 */
#include "LaunchOptions.h"

namespace nivola::host {

bool startsHidden(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--hidden"), Qt::CaseSensitive);
}

} // namespace nivola::host
