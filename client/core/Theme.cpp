/*
 * Derives the client's colours from one of six built-in palettes. setName picks the palette, and
 * the further shades are computed from it on each call by mixing colours or lowering opacity, so
 * no derived shade has to be refreshed after a switch. The setters emit changed only when a stored
 * value really changes. Light and dark branches depend on the palette's name, and readableText
 * measures a colour against the derived backgrounds.
 */
#include "Theme.h"

#include "EngineServices.h"

#include <QFont>

#include <algorithm>
#include <cmath>

#include <array>
#include <utility>

namespace nivola::client {

namespace {

struct NamedPalette
{
    const char* name;
    // paletteOf reads these by position, so swapping two entries swaps their roles without a
    // compile error.
    std::array<const char*, 12> colours;
};

// base, side, panel, text, muted, accent, accent hover, online, idle, dnd, offline, danger
constexpr std::array<NamedPalette, 6> kPalettes{{
    {"amber",
     {"#1b1d21", "#202328", "#26292e", "#eceff4", "#868e9c", "#f0b429", "#ffc84a", "#4ade80", "#f0b429",
      "#f4685c", "#5b6270", "#ff9a8f"}},
    {"mercan",
     {"#1c1a1d", "#221f23", "#282429", "#f2ecef", "#8d818a", "#ff6b4a", "#ff8163", "#4ade80", "#ffc94a",
      "#ff5470", "#5f5560", "#ff8095"}},
    {"zumrut",
     {"#171b1a", "#1c2120", "#212726", "#e8f1ed", "#7f8f88", "#2ee6a0", "#4df0b2", "#2ee6a0", "#ffd166",
      "#ff6b6b", "#4d5a55", "#ff9b9b"}},
    {"gece",
     {"#10141a", "#181c22", "#1c2026", "#dfe2eb", "#9aa3b7", "#4b8eff", "#6ba2ff", "#4ade80", "#f0b429",
      "#ffb4ab", "#414c5e", "#ffb4ab"}},
    {"mor",
     {"#1a1622", "#1b1725", "#201c2c", "#efe9f7", "#867a99", "#b57bff", "#c495ff", "#4ade80", "#ffc94a",
      "#ff6b8a", "#4b4359", "#ff8fb0"}},
    {"gunisigi",
     {"#f4f2ee", "#efede8", "#f8f7f4", "#1c1a17", "#7d7669", "#c2410c", "#a83a0b", "#15803d", "#b45309",
      "#b91c1c", "#a8a49b", "#b91c1c"}},
}};

Palette paletteOf(const NamedPalette& entry)
{
    const auto& c = entry.colours;
    return Palette{QColor(c[0]), QColor(c[1]), QColor(c[2]), QColor(c[3]), QColor(c[4]),  QColor(c[5]),
                   QColor(c[6]), QColor(c[7]), QColor(c[8]), QColor(c[9]), QColor(c[10]), QColor(c[11])};
}

QColor mix(const QColor& a, const QColor& b, qreal amount)
{
    // Each channel moves in a straight line: amount 0 gives a, 1 gives b, and white mixed toward
    // black by 0.25 keeps 0.75 per channel. Alpha is not carried over, so the result is opaque.
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * amount,
                            a.greenF() + (b.greenF() - a.greenF()) * amount,
                            a.blueF() + (b.blueF() - a.blueF()) * amount);
}

QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

} // namespace

Theme::Theme(QObject* parent) : QObject(parent)
{
    setName(QStringLiteral("amber"));
}

Theme* Theme::create(QQmlEngine* engine, QJSEngine*)
{
    return engineService<Theme>(engine);
}

QStringList Theme::themeNames()
{
    QStringList names;
    for (const auto& entry : kPalettes)
        names << QString::fromLatin1(entry.name);
    return names;
}

QString Theme::emojiFamily()
{
    return QStringLiteral("Noto Color Emoji");
}

QString Theme::emojiText(const QString& emoji) const
{
    QString drawn = emoji;
    // U+FE0F and U+FE0E are invisible selectors that ask for the colour or the text form of the
    // character before them. A heart stored as U+2764 U+FE0F comes out as U+2764 alone.
    drawn.remove(QChar(0xFE0F));
    drawn.remove(QChar(0xFE0E));
    return drawn;
}

void Theme::installEmojiFallback()
{
    for (const QString& family : {QStringLiteral("Inter"), QStringLiteral("Manrope")}) {
        // The substitution table is shared by the whole process, so the check keeps a second call
        // from adding the family twice.
        if (!QFont::substitutes(family).contains(emojiFamily()))
            QFont::insertSubstitution(family, emojiFamily());
    }
}

bool Theme::isKnownTheme(const QString& name)
{
    return themeNames().contains(name);
}

void Theme::setName(const QString& name)
{
    // The first palette stands until a name matches, so an unknown name gives "amber".
    const auto* chosen = &kPalettes.front();
    for (const auto& entry : kPalettes) {
        if (name == QLatin1String(entry.name))
            chosen = &entry;
    }
    const QString resolved = QString::fromLatin1(chosen->name);
    // Compared after resolving: with "amber" active, an unknown name changes nothing and emits
    // nothing.
    if (resolved == m_name)
        return;
    m_name = resolved;
    m_palette = paletteOf(*chosen);
    emit changed();
}

void Theme::setPerformanceMode(const QString& mode)
{
    // An unknown mode is ignored and the current one stays, unlike setName, which falls back to a
    // default.
    if (mode == m_performanceMode || (mode != QLatin1String("tam") && mode != QLatin1String("dengeli") &&
                                      mode != QLatin1String("performans")))
        return;
    m_performanceMode = mode;
    emit changed();
}

void Theme::setSystemReducedMotion(bool reduced)
{
    if (reduced == m_systemReducedMotion)
        return;
    m_systemReducedMotion = reduced;
    emit changed();
}

QColor Theme::presenceColor(const QString& status) const
{
    // The user panel writes the presence in its colour, so on the light palette each shade is
    // dark enough to read as text (4.5:1) on every background it sits on.
    const bool light = isLight();
    if (status == QLatin1String("online"))
        return light ? QColor(0x07, 0x59, 0x85) : QColor(0x7b, 0xd3, 0xff);
    if (status == QLatin1String("idle"))
        return light ? QColor(0x92, 0x40, 0x0e) : QColor(0xf6, 0xc7, 0x60);
    if (status == QLatin1String("dnd"))
        return light ? QColor(0xb9, 0x1c, 0x1c) : QColor(0xff, 0x8f, 0x8f);
    // Any status not matched above, not just "offline", gets this grey.
    return light ? QColor(0x52, 0x56, 0x5c) : QColor(0x8e, 0x97, 0xab);
}

QVariantMap Theme::presenceColors() const
{
    QVariantMap colours;
    for (const char* status : {"online", "idle", "dnd", "offline"})
        colours.insert(QString::fromLatin1(status), presenceColor(QString::fromLatin1(status)));
    return colours;
}

qreal Theme::contrastRatio(const QColor& a, const QColor& b)
{
    // Relative luminance as WCAG defines it: each channel is made linear first, then weighted,
    // with green counting most.
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](qreal value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
               0.0722 * channel(colour.blueF());
    };
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    // The lighter colour is always on top, so the order of the arguments does not matter. Black
    // and white give 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QList<QColor> Theme::textBackgrounds() const
{
    // readableText checks against exactly these, so a new background meant to carry such text has
    // to be added here.
    return {baseBackground(), sideBackground(), panelBackground(), inputBackground(), hoverBackground()};
}

QColor Theme::readableText(const QColor& colour) const
{
    // Colours people choose (role colours) are picked against the dark palettes; on the light one
    // a bright green or cyan all but vanishes, so it is darkened, keeping its hue, until it reads.
    if (!isLight() || !colour.isValid())
        return colour;
    const QList<QColor> backgrounds = textBackgrounds();
    const auto weakest = [&backgrounds](const QColor& shade) {
        // 21 is the highest ratio there can be, so any background can only lower it.
        qreal lowest = 21;
        for (const QColor& background : backgrounds)
            lowest = std::min(lowest, contrastRatio(shade, background));
        return lowest;
    };
    QColor shade = colour;
    // Each step keeps 92% of every channel, and scaling all three alike preserves the hue. Twenty
    // steps leave about 19%, which bounds the loop. A colour that already reads on the weakest
    // background is returned as it came.
    for (int step = 0; step < 20 && weakest(shade) < kTextContrast; ++step)
        shade = mix(shade, Qt::black, 0.08);
    return shade;
}

QString Theme::effectivePerformanceMode() const
{
    // Only "tam" is lowered by the system's wish. The stored mode is untouched, so it applies
    // again once the system no longer asks for less motion.
    if (m_performanceMode == QLatin1String("tam") && m_systemReducedMotion)
        return QStringLiteral("dengeli");
    return m_performanceMode;
}

bool Theme::isLight() const
{
    // The one place that decides what counts as light; another light palette would get the dark
    // shades until it is named here.
    return m_name == QLatin1String("gunisigi");
}

qreal Theme::radiusScale() const
{
    return m_name == QLatin1String("mercan") ? 1.15 : 1.0;
}

QColor Theme::towardText(const QColor& base, qreal amount) const
{
    // The text colour is light on dark palettes and dark on the light one, so the same amount
    // brightens the former and darkens the latter without a branch.
    return mix(base, m_palette.textPrimary, amount);
}

QColor Theme::railBackground() const
{
    // Dark palettes keep 75% of each base channel; the light one moves the side colour only 5%
    // toward the text.
    return isLight() ? mix(m_palette.sideBackground, m_palette.textPrimary, 0.05)
                     : mix(m_palette.baseBackground, Qt::black, 0.25);
}
QColor Theme::inputBackground() const
{
    return isLight() ? QColor(Qt::white) : mix(m_palette.baseBackground, Qt::black, 0.18);
}
QColor Theme::hoverBackground() const
{
    return towardText(m_palette.panelBackground, 0.06);
}
QColor Theme::activeBackground() const
{
    // Twice the hover amount, so the active state stands out from the hovered one.
    return towardText(m_palette.panelBackground, 0.12);
}
QColor Theme::overlay() const
{
    // A black veil hides more of a bright view, so the light palette gets the lower opacity.
    return withAlpha(Qt::black, isLight() ? 0.35 : 0.6);
}
QColor Theme::border() const
{
    return towardText(m_palette.panelBackground, 0.1);
}
QColor Theme::textSecondary() const
{
    // 60% primary and 40% muted, so it lies between the two in every palette.
    return mix(m_palette.textPrimary, m_palette.textMuted, 0.4);
}
QColor Theme::accentTint() const
{
    // Transparent rather than mixed, so whatever lies beneath shows through.
    return withAlpha(m_palette.accent, 0.16);
}

} // namespace nivola::client
