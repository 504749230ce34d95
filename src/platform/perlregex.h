#pragma once

#include <QRegularExpression>
#include <QString>

// Perl-style backtracking pattern matching with the two fixed settings the program uses.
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
// Match effort is bounded: a pattern that would backtrack without end on a hostile page reports no
// match instead of hanging the caller.
//
// A compiled pattern may be shared between threads; the match state (exec/execNext/group) belongs to
// one PerlRegex object and so to one thread at a time.
class PerlRegex
{
public:
    enum Flavor { SitePattern, CleaningPattern };

    PerlRegex(const QString &pattern, Flavor flavor);

    bool isValid() const { return m_re.isValid(); }
    QString errorString() const { return m_re.errorString(); }
    QString pattern() const { return m_pattern; }

    // First match in `subject`; the subject is kept (implicitly shared) for execNext().
    bool exec(const QString &subject);
    // Next match after the previous one; false when there is none or no previous match.
    bool execNext();

    // Number of capture groups in the pattern.
    int groupCount() const { return m_re.captureCount(); }
    // Highest group number that captured something in the current match; 0 when none did.
    int lastGroup() const;
    // Text of group i of the current match; empty when it did not take part or there is no match.
    QString group(int i) const;
    // Position (0-based, in UTF-16 units) and length of group i; -1 and 0 when it did not take part.
    qsizetype groupStart(int i) const;
    qsizetype groupLength(int i) const;

    // Every match replaced by `replacement`, taken literally.
    QString replaceAll(const QString &subject, const QString &replacement) const;

private:
    bool matchFrom(qsizetype offset);

    QString m_pattern;
    QRegularExpression m_re;
    QString m_subject;
    QRegularExpressionMatch m_match;
    bool m_hasMatch = false;
};
