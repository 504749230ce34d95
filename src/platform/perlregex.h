#pragma once

#include <QString>

#include <atomic>
#include <memory>

// Perl-style backtracking pattern matching (PCRE2) with the two fixed settings the program uses.
//
//   SitePattern:     letters match without regard to case, "*" and "+" take as few characters as the
//                    rest of the pattern allows, "." matches line breaks too. Used for the search and
//                    download patterns of the video sites.
//   CleaningPattern: letter case significant, greedy quantifiers, "." matching line breaks. Used to
//                    clean titles and file names.
//
// Groups are numbered by their opening parentheses from 1; a group that did not take part reads as
// the empty string. Matching starts at the beginning of the subject; execNext() continues from the end
// of the previous match, one character further when that match was empty.
//
// Work is bounded. One search over a subject, exec() and every execNext() after it (or one
// replaceAll()), may take at most a budget of matching steps that grows with the subject's length
// (SearchBudget); a pattern that would backtrack without end, or a page built to make every start
// position fail slowly, ends with no further match instead of holding the caller. The budget counts
// the matcher's own steps, so it holds alike with PCRE2's JIT and with its interpreter (which is used
// where the JIT is unavailable, or when QT_ENABLE_REGEXP_JIT=0). A cancel flag ends a search within a
// few thousand steps of being set.
//
// A compiled pattern is shared by copies, between threads too; the match state (exec/execNext/group)
// belongs to one PerlRegex object and so to one thread at a time.
class PerlRegex
{
public:
    enum Flavor { SitePattern, CleaningPattern };

    PerlRegex(const QString &pattern, Flavor flavor);
    PerlRegex(const PerlRegex &other);
    PerlRegex &operator=(const PerlRegex &other);
    ~PerlRegex();

    bool isValid() const;
    QString errorString() const;
    QString pattern() const { return m_pattern; }

    // First match in `subject`; the subject is kept (implicitly shared) for execNext(). Starts a new
    // search with a full budget.
    bool exec(const QString &subject);
    // Next match after the previous one; false when there is none, no previous match, or the search's
    // budget is spent.
    bool execNext();
    // Whether the current search ended because its budget was spent or it was cancelled (its "no
    // match" then means "not found in time").
    bool searchCutShort() const { return m_cutShort; }

    // Searches stop (as if nothing more matched) once `*cancel` is true. Null: never. The flag must
    // outlive the searches; it may be set from any thread.
    void setCancelFlag(const std::atomic<bool> *cancel) { m_cancel = cancel; }

    // Number of capture groups in the pattern.
    int groupCount() const;
    // Highest group number that captured something in the current match; 0 when none did.
    int lastGroup() const;
    // Text of group i of the current match; empty when it did not take part or there is no match.
    QString group(int i) const;
    // Position (0-based, in UTF-16 units) and length of group i; -1 and 0 when it did not take part.
    qsizetype groupStart(int i) const;
    qsizetype groupLength(int i) const;

    // Every match replaced by `replacement`, taken literally. One search, with its budget: what lies
    // past the point where the budget ran out is left as it was.
    QString replaceAll(const QString &subject, const QString &replacement) const;

    // Matching steps one search may take over a subject of `length` UTF-16 units.
    static qint64 SearchBudget(qsizetype length);
    // Whether patterns are compiled to machine code (PCRE2's JIT) in this process.
    static bool jitEnabled();

private:
    struct Compiled;
    struct Matcher;

    Matcher &matcher() const;
    bool matchFrom(qsizetype offset);

    QString m_pattern;
    std::shared_ptr<const Compiled> m_compiled;
    mutable std::unique_ptr<Matcher> m_matcher; // match data and context, made on first use
    const std::atomic<bool> *m_cancel = nullptr;
    QString m_subject;
    bool m_hasMatch = false;
    bool m_cutShort = false;
};
