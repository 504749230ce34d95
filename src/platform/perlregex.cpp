#include "perlregex.h"

namespace {

// Upper bound of backtracking steps for one search. A real result page needs a small fraction of it;
// catastrophic backtracking on a crafted page stops here and counts as no match.
constexpr int kMatchLimit = 5'000'000;

QString boundedPattern(const QString &pattern)
{
    return QStringLiteral("(*LIMIT_MATCH=%1)").arg(kMatchLimit) + pattern;
}

QRegularExpression::PatternOptions optionsFor(PerlRegex::Flavor flavor)
{
    QRegularExpression::PatternOptions o = QRegularExpression::DotMatchesEverythingOption;
    if (flavor == PerlRegex::SitePattern)
        o |= QRegularExpression::CaseInsensitiveOption | QRegularExpression::InvertedGreedinessOption;
    return o;
}

// The subject as the matcher may take it without checking it again: a lone surrogate half becomes
// U+FFFD (one unit for one, so positions do not move). Checking once here matters: every match from an
// offset would otherwise check the whole subject again, which makes walking the matches of a large page
// quadratic.
QString checkedSubject(const QString &subject)
{
    if (subject.isValidUtf16())
        return subject;
    QString out = subject;
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < n && out.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

constexpr auto kChecked = QRegularExpression::DontCheckSubjectStringMatchOption;

} // namespace

PerlRegex::PerlRegex(const QString &pattern, Flavor flavor)
    : m_pattern(pattern), m_re(boundedPattern(pattern), optionsFor(flavor))
{
    m_re.optimize();
}

bool PerlRegex::matchFrom(qsizetype offset)
{
    m_hasMatch = false;
    if (!m_re.isValid() || offset > m_subject.size())
        return false;
    m_match = m_re.match(m_subject, offset, QRegularExpression::NormalMatch, kChecked);
    m_hasMatch = m_match.hasMatch();
    return m_hasMatch;
}

bool PerlRegex::exec(const QString &subject)
{
    m_subject = checkedSubject(subject);
    return matchFrom(0);
}

bool PerlRegex::execNext()
{
    if (!m_hasMatch)
        return false;
    qsizetype next = m_match.capturedEnd(0);
    if (m_match.capturedLength(0) == 0)
        ++next;
    return matchFrom(next);
}

int PerlRegex::lastGroup() const
{
    if (!m_hasMatch)
        return 0;
    for (int i = m_match.lastCapturedIndex(); i > 0; --i)
        if (m_match.capturedStart(i) >= 0)
            return i;
    return 0;
}

QString PerlRegex::group(int i) const
{
    if (!m_hasMatch || i < 0 || i > m_match.lastCapturedIndex())
        return QString();
    return m_match.captured(i);
}

qsizetype PerlRegex::groupStart(int i) const
{
    if (!m_hasMatch || i < 0 || i > m_match.lastCapturedIndex())
        return -1;
    return m_match.capturedStart(i);
}

qsizetype PerlRegex::groupLength(int i) const
{
    if (!m_hasMatch || i < 0 || i > m_match.lastCapturedIndex())
        return 0;
    return m_match.capturedLength(i);
}

QString PerlRegex::replaceAll(const QString &subject, const QString &replacement) const
{
    if (!m_re.isValid())
        return subject;
    const QString checked = checkedSubject(subject);
    QString out;
    qsizetype copied = 0, from = 0;
    bool replaced = false;
    while (from <= checked.size()) {
        const QRegularExpressionMatch m = m_re.match(checked, from, QRegularExpression::NormalMatch, kChecked);
        if (!m.hasMatch())
            break;
        out += QStringView(checked).mid(copied, m.capturedStart(0) - copied);
        out += replacement;
        replaced = true;
        copied = m.capturedEnd(0);
        from = m.capturedLength(0) == 0 ? copied + 1 : copied;
    }
    if (!replaced)
        return subject;
    out += QStringView(checked).mid(copied);
    return out;
}
