#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>

namespace nivola::client {

struct Palette
{
    QColor baseBackground;
    QColor sideBackground;
    QColor panelBackground;
    QColor textPrimary;
    QColor textMuted;
    QColor accent;
    QColor accentHover;
    QColor online;
    QColor idle;
    QColor dnd;
    QColor offline;
    QColor danger;
};

// The colours and shapes views draw with. One per client runtime; QML reads it as the
// singleton `Theme`.
class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool light READ isLight NOTIFY changed)
    Q_PROPERTY(qreal radiusScale READ radiusScale NOTIFY changed)
    Q_PROPERTY(QColor baseBackground READ baseBackground NOTIFY changed)
    Q_PROPERTY(QColor sideBackground READ sideBackground NOTIFY changed)
    Q_PROPERTY(QColor panelBackground READ panelBackground NOTIFY changed)
    Q_PROPERTY(QColor railBackground READ railBackground NOTIFY changed)
    Q_PROPERTY(QColor inputBackground READ inputBackground NOTIFY changed)
    Q_PROPERTY(QColor hoverBackground READ hoverBackground NOTIFY changed)
    Q_PROPERTY(QColor activeBackground READ activeBackground NOTIFY changed)
    Q_PROPERTY(QColor overlay READ overlay NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY changed)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed)
    Q_PROPERTY(QColor textMuted READ textMuted NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor accentHover READ accentHover NOTIFY changed)
    Q_PROPERTY(QColor accentTint READ accentTint NOTIFY changed)
    Q_PROPERTY(QColor online READ online NOTIFY changed)
    Q_PROPERTY(QColor idle READ idle NOTIFY changed)
    Q_PROPERTY(QColor dnd READ dnd NOTIFY changed)
    Q_PROPERTY(QColor offline READ offline NOTIFY changed)
    Q_PROPERTY(QColor danger READ danger NOTIFY changed)
    // presenceColor() of each status ("online", "idle", "dnd", "offline"), for bindings that must
    // follow a change of theme.
    Q_PROPERTY(QVariantMap presenceColors READ presenceColors NOTIFY changed)
    // The colour emoji font. Emoji drawn in it keep their colours and their joined sequences
    // (flags, families) even where the text font has plain glyphs of its own.
    Q_PROPERTY(QString emojiFamily READ emojiFamily CONSTANT)
    // Effects of the effective performance mode.
    Q_PROPERTY(QString performanceMode READ effectivePerformanceMode NOTIFY changed)
    Q_PROPERTY(bool blurEnabled READ blurEnabled NOTIFY changed)
    Q_PROPERTY(bool richShadows READ richShadows NOTIFY changed)
    Q_PROPERTY(bool decorativeAnimations READ decorativeAnimations NOTIFY changed)
    Q_PROPERTY(bool animationsEnabled READ animationsEnabled NOTIFY changed)
    // Multiply every duration by this: 0 when all motion is off.
    Q_PROPERTY(int durationScale READ durationScale NOTIFY changed)

public:
    // No default constructor: QML must go through create() to find the runtime's instance.
    explicit Theme(QObject* parent);

    // The QML singleton of an engine is the theme of the runtime that owns the engine.
    static Theme* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] static QStringList themeNames();
    [[nodiscard]] static QString emojiFamily();
    // `emoji` as drawn in the emoji font: without presentation selectors (U+FE0E, U+FE0F). The
    // font does not map them, so they would be drawn from another font and split a joined
    // sequence such as a flag; the font draws every emoji in colour anyway.
    Q_INVOKABLE QString emojiText(const QString& emoji) const;
    // Lets the text fonts fall back to the colour emoji font for the emoji they lack, before the
    // system's fonts with plain emoji get the chance. Safe to call more than once.
    static void installEmojiFallback();
    [[nodiscard]] static bool isKnownTheme(const QString& name);

    // Unknown names fall back to "amber", the palette of a client without a choice.
    void setName(const QString& name);
    // The chosen mode ("tam", "dengeli", "performans"); "tam" acts as "dengeli" while the
    // desktop asks for reduced motion.
    void setPerformanceMode(const QString& mode);
    void setSystemReducedMotion(bool reduced);

    [[nodiscard]] QString name() const { return m_name; }
    [[nodiscard]] bool isLight() const;
    [[nodiscard]] qreal radiusScale() const;
    [[nodiscard]] QColor baseBackground() const { return m_palette.baseBackground; }
    [[nodiscard]] QColor sideBackground() const { return m_palette.sideBackground; }
    [[nodiscard]] QColor panelBackground() const { return m_palette.panelBackground; }
    [[nodiscard]] QColor railBackground() const;
    [[nodiscard]] QColor inputBackground() const;
    [[nodiscard]] QColor hoverBackground() const;
    [[nodiscard]] QColor activeBackground() const;
    [[nodiscard]] QColor overlay() const;
    [[nodiscard]] QColor border() const;
    [[nodiscard]] QColor textPrimary() const { return m_palette.textPrimary; }
    [[nodiscard]] QColor textSecondary() const;
    [[nodiscard]] QColor textMuted() const { return m_palette.textMuted; }
    [[nodiscard]] QColor accent() const { return m_palette.accent; }
    [[nodiscard]] QColor accentHover() const { return m_palette.accentHover; }
    [[nodiscard]] QColor accentTint() const;
    // The palette's status shades (success marks, the connection badge). A user's presence is
    // never drawn with them: see presenceColor().
    [[nodiscard]] QColor online() const { return m_palette.online; }
    [[nodiscard]] QColor idle() const { return m_palette.idle; }
    [[nodiscard]] QColor dnd() const { return m_palette.dnd; }
    [[nodiscard]] QColor offline() const { return m_palette.offline; }
    [[nodiscard]] QColor danger() const { return m_palette.danger; }
    // The colour of a presence dot or label: one table for every theme, so a status reads the same
    // in the user panel, the member list and the mention suggestions. Unknown values are "offline".
    Q_INVOKABLE QColor presenceColor(const QString& status) const;
    [[nodiscard]] QVariantMap presenceColors() const;
    // Text in a colour chosen by someone else (a role's): as it is on the dark palettes, darkened
    // on the light one until it reads (4.5:1) on every background text sits on. Bindings read
    // `Theme.light` before calling it, so that they follow a change of theme.
    Q_INVOKABLE QColor readableText(const QColor& colour) const;
    // The backgrounds text is drawn on: base, side, panel, input and hover.
    [[nodiscard]] QList<QColor> textBackgrounds() const;
    // The contrast ratio of two colours as accessibility guidelines define it (1 to 21).
    [[nodiscard]] static qreal contrastRatio(const QColor& a, const QColor& b);
    static constexpr qreal kTextContrast = 4.5;
    static constexpr qreal kGraphicContrast = 3.0;
    [[nodiscard]] QString effectivePerformanceMode() const;
    [[nodiscard]] bool blurEnabled() const { return effectivePerformanceMode() == QLatin1String("tam"); }
    [[nodiscard]] bool richShadows() const { return blurEnabled(); }
    [[nodiscard]] bool decorativeAnimations() const { return blurEnabled(); }
    [[nodiscard]] bool animationsEnabled() const
    {
        return effectivePerformanceMode() != QLatin1String("performans");
    }
    [[nodiscard]] int durationScale() const { return animationsEnabled() ? 1 : 0; }

signals:
    void changed();

private:
    // A shade of `base` moved toward the text colour, so it reads as raised in dark and light themes.
    [[nodiscard]] QColor towardText(const QColor& base, qreal amount) const;

    QString m_name;
    Palette m_palette;
    QString m_performanceMode = QStringLiteral("tam");
    bool m_systemReducedMotion = false;
};

} // namespace nivola::client
