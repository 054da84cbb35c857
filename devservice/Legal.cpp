/*
 * Holds the legal documents as built-in text and serves them all in one public catalog. The
 * helpers document and section assemble each entry's JSON, legalDocuments keeps the finished list,
 * and the route copies the JSON of each entry into its answer. The text changes only with a new
 * build, so there is no database access and no failure path here.
 */
#include "Legal.h"

#include "Router.h"
#include "Routes.h"

#include <QJsonArray>

namespace nivola::devservice {

namespace {

// Slug, version and the required flag are kept twice, as plain fields for C++ callers and inside
// the JSON for clients. Both come from the same arguments, so the two cannot disagree. The update
// date is shared by every document, whatever its version says.
LegalDocument document(const QString& slug, const QString& version, bool required, const QString& title,
                       const QString& eyebrow, const QString& summary, const QJsonArray& sections)
{
    return LegalDocument{slug, version, required,
                         QJsonObject{{"slug", slug},
                                     {"version", version},
                                     {"title", title},
                                     {"summary", summary},
                                     {"eyebrow", eyebrow},
                                     {"updatedAt", QStringLiteral("1 December 2026")},
                                     {"requiredForRegistration", required},
                                     {"sections", sections}}};
}

QJsonObject section(const QString& title, const QStringList& paragraphs, const QStringList& bullets = {})
{
    QJsonObject object{{"title", title}, {"paragraphs", QJsonArray::fromStringList(paragraphs)}};
    // Without bullets the key is left out rather than sent as an empty array, so readers of the
    // JSON must treat it as optional. "Acceptable use" below is such a section.
    if (!bullets.isEmpty())
        object.insert(QStringLiteral("bullets"), QJsonArray::fromStringList(bullets));
    return object;
}

} // namespace

const QList<LegalDocument>& legalDocuments()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls cost nothing. The list order is the order in which the catalog shows
    // the documents.
    static const QList<LegalDocument> documents{
        document(QStringLiteral("terms-of-service"), QStringLiteral("2026-12"), true,
                 QStringLiteral("Terms of Service"), QStringLiteral("Agreement"),
                 QStringLiteral("The rules for using Nivola and what we promise in return."),
                 QJsonArray{
                     section(QStringLiteral("Your account"),
                             {QStringLiteral("You are responsible for what happens under your account. Keep "
                                             "your password to yourself.")},
                             {QStringLiteral("Be at least 13 years old."),
                              QStringLiteral("Give accurate registration details.")}),
                     section(QStringLiteral("Acceptable use"),
                             {QStringLiteral("Do not use Nivola to harass others, spread malware or break "
                                             "the law.")})}),
        document(QStringLiteral("privacy-policy"), QStringLiteral("2026-12"), true,
                 QStringLiteral("Privacy Policy"), QStringLiteral("Privacy"),
                 QStringLiteral("What we store about you and why."),
                 QJsonArray{section(
                     QStringLiteral("What we keep"),
                     {QStringLiteral("Your profile, the messages you send and the servers you join.")},
                     {QStringLiteral("We never sell your data."),
                      QStringLiteral("You can delete your account at any time.")})}),
        document(QStringLiteral("community-guidelines"), QStringLiteral("2026-10"), false,
                 QStringLiteral("Community Guidelines"), QStringLiteral("Community"),
                 QStringLiteral("How we keep servers friendly."),
                 QJsonArray{section(QStringLiteral("Be kind"),
                                    {QStringLiteral("Treat others as you would like to be "
                                                    "treated.")})}),
    };
    return documents;
}

void registerLegalRoutes(Router& router)
{
    // Open to anonymous callers, so the terms marked as required for registration can be read
    // before an account exists.
    router.add("GET", QStringLiteral("/api/legal/catalog"), Access::Anonymous, [](Request&) {
        QJsonArray documents;
        // Only the JSON part is sent; the list is wrapped in an object under "documents".
        for (const LegalDocument& document : legalDocuments())
            documents.append(document.json);
        return Response::json(QJsonObject{{"documents", documents}});
    });
}

} // namespace nivola::devservice
