/*
 * Turns patient entries and attention reasons into the display texts shared by the patient list,
 * the table and the search palette, and builds two small label widgets. Names and e-mails pass
 * through singleLineText and trimming before use. Attention texts are looked up in the translation
 * catalogue, with a day count for plural forms where the reason carries one. Avatar and the
 * colours of labels built here restyle themselves on appearance changes.
 */
#include "ui/patients/PatientDisplay.h"

#include "domain/patients/MetricFormat.h"
#include "i18n/Translator.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/TextField.h"

#include <cmath>

namespace sapor {

std::optional<QString> patientName(const PatientEntry& patient)
{
    if (!patient.profile)
        return std::nullopt;
    // A missing full name becomes an empty string, so it falls through to the e-mail.
    const QString fullName = singleLineText(patient.profile->full_name.value_or(QString())).trimmed();
    if (!fullName.isEmpty())
        return fullName;
    const QString email = patientEmail(patient);
    if (!email.isEmpty())
        return email;
    return std::nullopt;
}

QString patientEmail(const PatientEntry& patient)
{
    return patient.profile ? singleLineText(patient.profile->email).trimmed() : QString();
}

// Any status other than "active" or "pending", including an empty or unknown one, maps to the
// inactive key.
QString statusKey(const QString& status)
{
    if (status == QLatin1String("active"))
        return QStringLiteral("status.active");
    if (status == QLatin1String("pending"))
        return QStringLiteral("status.pending");
    return QStringLiteral("status.inactive");
}

QString attentionReasonText(const AttentionReason& reason)
{
    // The reason's days are passed as the plural count; a reason without days counts as 0.
    const auto counted = [&](const char* key) {
        return translate(QString::fromLatin1(key), {.count = reason.days.value_or(0)});
    };
    switch (reason.kind) {
    case AttentionKind::NoLog:
        return counted("triage.noLog");
    case AttentionKind::NeverLogged:
        return translate(QStringLiteral("triage.neverLogged"));
    case AttentionKind::NoPlan:
        return translate(QStringLiteral("triage.noPlan"));
    case AttentionKind::PlanEnding:
        // Missing days also read as 0, so such a reason shows the "ends today" text.
        return reason.days.value_or(0) == 0 ? translate(QStringLiteral("triage.planEndsToday")) : counted("triage.planEnds");
    case AttentionKind::PlanEnded:
        return counted("triage.planEnded");
    case AttentionKind::StaleMeasurement:
        return counted("triage.staleMeasurement");
    case AttentionKind::NeverMeasured:
        return translate(QStringLiteral("triage.neverMeasured"));
    case AttentionKind::BodyFatUp: {
        // The sign is dropped because the key already says "up". A missing delta stays empty for
        // formatMetric.
        const std::optional<double> delta = reason.delta ? std::optional(std::abs(*reason.delta)) : std::nullopt;
        return translate(QStringLiteral("triage.bodyFatUp"),
                         {.values = {{QStringLiteral("delta"),
                                      formatMetric(delta, MetricKind::Percent, appTranslator().currentLanguage())}}});
    }
    }
    // Reached only for a kind outside the listed cases.
    return {};
}

QString attentionReasonsText(const QList<AttentionReason>& reasons)
{
    QStringList texts;
    for (const AttentionReason& reason : reasons)
        texts.append(attentionReasonText(reason));
    // An empty list gives an empty string.
    return texts.join(QStringLiteral(" · "));
}

Avatar::Avatar(const QString& text, int diameter, QWidget* parent) : QLabel(parent)
{
    const QString trimmed = text.trimmed();
    // For example, "  maria" shows "M".
    setText(trimmed.isEmpty() ? QStringLiteral("?") : trimmed.left(1).toUpper());
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setFixedSize(diameter, diameter);
    followAppearance(this, [this, diameter] {
        const Palette& palette = appearance().palette();
        // A radius of half the diameter makes the label a circle; a 32 diameter gives 16px.
        setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3px; font-weight: 700;")
                          .arg(palette.selection.name(), palette.primary.name())
                          .arg(diameter / 2));
    });
}

QLabel* plainLabel(const QString& text, const char* role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // A null role leaves the style property unset.
    if (role)
        setStyleProperty(label, "role", QString::fromLatin1(role));
    return label;
}

} // namespace sapor
