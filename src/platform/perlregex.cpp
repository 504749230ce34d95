#include "perlregex.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <QtGlobal>

#include <memory>

namespace {

// Steps one attempt from one start position may take; the search's budget bounds the sum.
constexpr uint32_t kAttemptLimit = 5'000'000;
// How often, in steps, a search looks at its cancel flag.
constexpr qint64 kCancelCheckMask = 0xFFF;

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

// The offset one character after `at` (a surrogate pair is one character).
qsizetype nextCharacter(const QString &s, qsizetype at)
{
    if (at + 1 < s.size() && s.at(at).isHighSurrogate() && s.at(at + 1).isLowSurrogate())
        return at + 2;
    return at + 1;
}

PCRE2_SPTR units(const QString &s)
{
    return reinterpret_cast<PCRE2_SPTR>(s.utf16());
}

// Where `text` has `open` at `at`, the index one past the first `close` after it (or the end).
qsizetype pastClosing(const QString &text, qsizetype at, QChar close)
{
    const qsizetype end = text.indexOf(close, at + 1);
    return end < 0 ? text.size() : end + 1;
}

// The pattern with a callout, "(?C)", after every quantifier. Work beyond a fixed amount per start
// position is the repetition and backtracking of quantified items, and every step of that passes the
// callout right after its quantifier, so counting those calls counts the search's work; a literal
// prefix that fails at a start position passes no callout at all, so real pages pay next to nothing.
// Escapes, character classes, \Q...\E, comments, group openings "(?" and verbs "(*" are copied as
// they stand.
QString withStepCallouts(const QString &pattern)
{
    static const QString callout = QStringLiteral("(?C)");
    QString out;
    out.reserve(pattern.size() * 2);
    const qsizetype n = pattern.size();
    const auto at = [&](qsizetype i) { return i < n ? pattern.at(i) : QChar(); };
    const auto quantifierEnd = [&](qsizetype i) {
        // A lazy or possessive mark belongs to the quantifier.
        return at(i) == QLatin1Char('?') || at(i) == QLatin1Char('+') ? i + 1 : i;
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = pattern.at(i);
        qsizetype next = i + 1;
        bool quantifier = false;
        if (c == QLatin1Char('\\')) {
            const QChar e = at(i + 1);
            if (e == QLatin1Char('Q')) {
                const qsizetype end = pattern.indexOf(QLatin1String("\\E"), i + 2);
                next = end < 0 ? n : end + 2;
            } else if (QStringLiteral("xpPNgkou").contains(e) && at(i + 2) == QLatin1Char('{')) {
                next = pastClosing(pattern, i + 2, QLatin1Char('}'));
            } else if (e == QLatin1Char('k') &&
                       (at(i + 2) == QLatin1Char('<') || at(i + 2) == QLatin1Char('\''))) {
                next = pastClosing(pattern, i + 2,
                                   at(i + 2) == QLatin1Char('<') ? QLatin1Char('>') : QLatin1Char('\''));
            } else {
                next = qMin(n, i + 2);
            }
        } else if (c == QLatin1Char('[')) {
            // A class runs to the first "]" that is not its first member; "[:name:]" inside it is whole.
            qsizetype j = i + 1;
            if (at(j) == QLatin1Char('^'))
                ++j;
            if (at(j) == QLatin1Char(']'))
                ++j;
            while (j < n && pattern.at(j) != QLatin1Char(']')) {
                if (pattern.at(j) == QLatin1Char('\\'))
                    j += 2;
                else if (pattern.at(j) == QLatin1Char('[') && at(j + 1) == QLatin1Char(':'))
                    j = pattern.indexOf(QLatin1String(":]"), j + 2) < 0
                            ? n
                            : pattern.indexOf(QLatin1String(":]"), j + 2) + 2;
                else
                    ++j;
            }
            next = qMin(n, j + 1);
        } else if (c == QLatin1Char('(') && at(i + 1) == QLatin1Char('?') && at(i + 2) == QLatin1Char('#')) {
            next = pastClosing(pattern, i, QLatin1Char(')'));
        } else if (c == QLatin1Char('(') && at(i + 1) == QLatin1Char('*')) {
            next = pastClosing(pattern, i, QLatin1Char(')'));
        } else if (c == QLatin1Char('(') && at(i + 1) == QLatin1Char('?')) {
            next = i + 2;
        } else if (c == QLatin1Char('*') || c == QLatin1Char('+') || c == QLatin1Char('?')) {
            quantifier = true;
            next = quantifierEnd(i + 1);
        } else if (c == QLatin1Char('{')) {
            // {n}, {n,} and {n,m} are quantifiers; any other "{" is a letter.
            qsizetype j = i + 1;
            while (at(j).isDigit())
                ++j;
            const bool digits = j > i + 1;
            if (digits && at(j) == QLatin1Char(',')) {
                ++j;
                while (at(j).isDigit())
                    ++j;
            }
            if (digits && at(j) == QLatin1Char('}')) {
                quantifier = true;
                next = quantifierEnd(j + 1);
            }
        }
        out += QStringView(pattern).mid(i, next - i);
        if (quantifier)
            out += callout;
        i = next;
    }
    return out;
}

// One JIT stack per thread, shared by every search on it (a search runs on one thread at a time).
pcre2_jit_stack *threadJitStack(void *)
{
    thread_local const std::unique_ptr<pcre2_jit_stack, void (*)(pcre2_jit_stack *)> stack(
        pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr), &pcre2_jit_stack_free);
    return stack.get();
}

} // namespace

struct PerlRegex::Compiled
{
    pcre2_code *code = nullptr;
    QString error;
    ~Compiled() { pcre2_code_free(code); }
};

// What one search needs besides the pattern: PCRE2's match data and context, and the budget the step
// counter spends.
struct PerlRegex::Matcher
{
    pcre2_match_data *data = nullptr;
    pcre2_match_context *context = nullptr;
    qint64 left = 0;
    const std::atomic<bool> *cancel = nullptr;
    bool stopped = false;

    explicit Matcher(const pcre2_code *code)
    {
        data = pcre2_match_data_create_from_pattern(code, nullptr);
        context = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(context, kAttemptLimit);
        pcre2_set_callout(context, &Matcher::step, this);
        if (PerlRegex::jitEnabled())
            pcre2_jit_stack_assign(context, &threadJitStack, nullptr);
    }
    ~Matcher()
    {
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
    }
    Matcher(const Matcher &) = delete;
    Matcher &operator=(const Matcher &) = delete;

    void begin(qsizetype length, const std::atomic<bool> *cancelFlag)
    {
        left = PerlRegex::SearchBudget(length);
        cancel = cancelFlag;
        stopped = false;
    }

    // Called by PCRE2 after every step of a quantified item (see withStepCallouts), by the JIT's code
    // as by the interpreter.
    static int step(pcre2_callout_block *, void *self)
    {
        auto *m = static_cast<Matcher *>(self);
        if (--m->left < 0 ||
            ((m->left & kCancelCheckMask) == 0 && m->cancel && m->cancel->load(std::memory_order_relaxed))) {
            m->stopped = true;
            return PCRE2_ERROR_CALLOUT;
        }
        return 0;
    }

    // One match from `offset`; false when there is none or the search must stop.
    bool match(const pcre2_code *code, const QString &subject, qsizetype offset)
    {
        if (stopped)
            return false;
        const int rc = pcre2_match(code, units(subject), PCRE2_SIZE(subject.size()), PCRE2_SIZE(offset),
                                   PCRE2_NO_UTF_CHECK, data, context);
        if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
            rc == PCRE2_ERROR_JIT_STACKLIMIT)
            stopped = true; // one start position alone went too far: the search is over
        return rc > 0;
    }

    qsizetype start(int i) const
    {
        const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(data);
        return ov[2 * i] == PCRE2_UNSET ? -1 : qsizetype(ov[2 * i]);
    }
    qsizetype end(int i) const
    {
        const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(data);
        return ov[2 * i + 1] == PCRE2_UNSET ? -1 : qsizetype(ov[2 * i + 1]);
    }
};

bool PerlRegex::jitEnabled()
{
    // The same switch as Qt's own patterns: QT_ENABLE_REGEXP_JIT=0 turns the JIT off.
    static const bool enabled = [] {
        bool ok = false;
        const int v = qEnvironmentVariableIntValue("QT_ENABLE_REGEXP_JIT", &ok);
        return !ok || v != 0;
    }();
    return enabled;
}

qint64 PerlRegex::SearchBudget(qsizetype length)
{
    // A real result page costs a few hundredths of a step per character (about 40 000 steps for a
    // megabyte of Google Video results); a page built to make every start position fail slowly costs
    // steps in proportion to the square of its length. This lets the first through many times over and
    // stops the second within a tenth of a second of the interpreter's time per megabyte.
    constexpr qint64 kBase = 500'000;
    constexpr qint64 kPerUnit = 1;
    constexpr qint64 kMost = 20'000'000;
    return qMin(kMost, kBase + kPerUnit * qint64(length));
}

PerlRegex::PerlRegex(const QString &pattern, Flavor flavor) : m_pattern(pattern)
{
    auto compiled = std::make_shared<Compiled>();
    uint32_t options = PCRE2_UTF | PCRE2_DOTALL;
    if (flavor == SitePattern)
        options |= PCRE2_CASELESS | PCRE2_UNGREEDY;
    int error = 0;
    PCRE2_SIZE errorAt = 0;
    const QString counted = withStepCallouts(pattern);
    compiled->code =
        pcre2_compile(units(counted), PCRE2_SIZE(counted.size()), options, &error, &errorAt, nullptr);
    if (!compiled->code) {
        PCRE2_UCHAR buffer[256];
        const int n = pcre2_get_error_message(error, buffer, 256);
        compiled->error = n > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), n)
                                : QStringLiteral("invalid pattern");
    } else if (jitEnabled()) {
        pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE); // on failure the interpreter runs it
    }
    m_compiled = std::move(compiled);
}

PerlRegex::PerlRegex(const PerlRegex &other)
    : m_pattern(other.m_pattern), m_compiled(other.m_compiled), m_cancel(other.m_cancel)
{}

PerlRegex &PerlRegex::operator=(const PerlRegex &other)
{
    if (this != &other) {
        m_pattern = other.m_pattern;
        m_compiled = other.m_compiled;
        m_matcher.reset();
        m_cancel = other.m_cancel;
        m_subject.clear();
        m_hasMatch = false;
        m_cutShort = false;
    }
    return *this;
}

PerlRegex::~PerlRegex() = default;

bool PerlRegex::isValid() const
{
    return m_compiled->code != nullptr;
}

QString PerlRegex::errorString() const
{
    return m_compiled->error;
}

int PerlRegex::groupCount() const
{
    uint32_t n = 0;
    if (isValid())
        pcre2_pattern_info(m_compiled->code, PCRE2_INFO_CAPTURECOUNT, &n);
    return int(n);
}

PerlRegex::Matcher &PerlRegex::matcher() const
{
    if (!m_matcher)
        m_matcher = std::make_unique<Matcher>(m_compiled->code);
    return *m_matcher;
}

bool PerlRegex::matchFrom(qsizetype offset)
{
    m_hasMatch = false;
    if (!isValid() || offset > m_subject.size())
        return false;
    Matcher &m = matcher();
    m_hasMatch = m.match(m_compiled->code, m_subject, offset);
    m_cutShort = m.stopped;
    return m_hasMatch;
}

bool PerlRegex::exec(const QString &subject)
{
    m_subject = checkedSubject(subject);
    m_cutShort = false;
    if (isValid())
        matcher().begin(m_subject.size(), m_cancel);
    return matchFrom(0);
}

bool PerlRegex::execNext()
{
    if (!m_hasMatch)
        return false;
    const Matcher &m = matcher();
    qsizetype next = m.end(0);
    if (next == m.start(0))
        next = nextCharacter(m_subject, next);
    return matchFrom(next);
}

int PerlRegex::lastGroup() const
{
    if (!m_hasMatch)
        return 0;
    const Matcher &m = matcher();
    for (int i = groupCount(); i > 0; --i)
        if (m.start(i) >= 0)
            return i;
    return 0;
}

QString PerlRegex::group(int i) const
{
    const qsizetype s = groupStart(i);
    return s < 0 ? QString() : m_subject.mid(s, groupLength(i));
}

qsizetype PerlRegex::groupStart(int i) const
{
    if (!m_hasMatch || i < 0 || i > groupCount())
        return -1;
    return matcher().start(i);
}

qsizetype PerlRegex::groupLength(int i) const
{
    const qsizetype s = groupStart(i);
    return s < 0 ? 0 : matcher().end(i) - s;
}

QString PerlRegex::replaceAll(const QString &subject, const QString &replacement) const
{
    if (!isValid())
        return subject;
    // Its own match state: a const pattern may be shared by threads that clean text at once.
    const QString checked = checkedSubject(subject);
    Matcher m(m_compiled->code);
    m.begin(checked.size(), m_cancel);
    QString out;
    qsizetype copied = 0, from = 0;
    bool replaced = false;
    while (from <= checked.size() && m.match(m_compiled->code, checked, from)) {
        out += QStringView(checked).mid(copied, m.start(0) - copied);
        out += replacement;
        replaced = true;
        copied = m.end(0);
        from = m.end(0) == m.start(0) ? nextCharacter(checked, copied) : copied;
    }
    if (!replaced)
        return subject;
    out += QStringView(checked).mid(copied);
    return out;
}
