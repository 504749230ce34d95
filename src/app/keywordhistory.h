#pragma once

#include <QObject>
#include <QStringList>

class QCompleter;
class QLineEdit;
class KeyWordModel;

// The keyword history KeyWords: the keywords typed into the search box, in the order they were
// typed (duplicates possible, compared without regard to letter case), kept between runs in
// "KeyWordsList.txt" and offered as suggestions under the keyword box.
//
// File: UTF-8 without byte-order mark, one keyword per line, every line ended by CR LF. On reading,
// CR, LF or CR LF end a line; a leading byte-order mark is skipped. A file that is not UTF-8 (or holds
// a zero byte) is renamed aside to "KeyWordsList.txt.bad-<yyyyMMdd-hhmmss>" so that the next save
// cannot write over it; its readable lines are kept.
//
// All on the user-interface thread.
class KeyWordHistory : public QObject
{
public:
    explicit KeyWordHistory(QObject *parent = nullptr);
    ~KeyWordHistory() override;

    // The live list. Suggestions follow changes made through this reference at the next completion.
    QStringList &words() { return m_words; }
    const QStringList &words() const { return m_words; }

    // Appends the lines of `file`; a missing or unreadable file adds nothing.
    void load(const QString &file);
    // Replaces `file` as a whole (temporary file renamed over it). An empty history writes nothing and
    // leaves an existing file alone. False when it could not be written.
    bool save(const QString &file) const;

    // The keyword box lost the focus with `text` in it: the text, untrimmed, is appended when it is not
    // empty and its trimmed form is not in the history yet (letter case ignored).
    void edt_keyExit(const QString &text);
    bool containsKeyWord(const QString &keyWord) const;

    // Suggestions under `edit`: a popup of the keywords that begin with the typed text (letter case
    // ignored); the Down key opens it with what matches the text, or with every keyword when the box is
    // empty. Keywords added meanwhile are offered at once. Also calls edt_keyExit when `edit` loses the
    // focus to another control of its window.
    void attach(QLineEdit *edit);
    QCompleter *completer() const { return m_completer; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QStringList m_words;
    KeyWordModel *m_model = nullptr;
    QCompleter *m_completer = nullptr;
    QLineEdit *m_edit = nullptr;
};
