#include "keywordhistory.h"

#include "textcodec.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QCompleter>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

// A history file is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

} // namespace

// The keywords as a list model that reads the live list. The list may change behind its back (through
// KeyWordHistory::words()), so the model announces a reset before every completion.
class KeyWordModel : public QAbstractListModel
{
public:
    KeyWordModel(const QStringList &words, QObject *parent) : QAbstractListModel(parent), m_words(words) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_words.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_words.size())
            return QVariant();
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return m_words.at(index.row());
        return QVariant();
    }
    void refresh()
    {
        beginResetModel();
        endResetModel();
    }

private:
    const QStringList &m_words;
};

KeyWordHistory::KeyWordHistory(QObject *parent) : QObject(parent) {}

KeyWordHistory::~KeyWordHistory() = default;

void KeyWordHistory::load(const QString &file)
{
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > kMaxFileBytes)
        return;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = in.readAll();
    in.close();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    const bool damaged = utf8.hasError() || bytes.contains('\0');
    if (damaged) {
        // Written back, the replaced bytes would be lost for good: keep the file as it is, aside.
        const QString aside = file + QStringLiteral(".bad-") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        QFile::rename(file, aside);
    }

    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        m_words.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        m_words.append(text.mid(start));
    // A line of replaced bytes or zeros is no keyword anybody typed.
    m_words.removeIf(
        [](const QString &w) { return w.contains(QChar::ReplacementCharacter) || w.contains(QChar(0)); });
}

bool KeyWordHistory::save(const QString &file) const
{
    if (m_words.isEmpty())
        return true;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes;
    for (const QString &word : m_words) {
        // A keyword holding a line break would come back as two.
        QString line = word;
        line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    if (out.write(bytes) != bytes.size())
        return false;
    return out.commit();
}

bool KeyWordHistory::containsKeyWord(const QString &keyWord) const
{
    return m_words.contains(keyWord, Qt::CaseInsensitive);
}

void KeyWordHistory::edt_keyExit(const QString &text)
{
    if (text.isEmpty() || containsKeyWord(trimBlanks(text)))
        return;
    m_words.append(text);
}

void KeyWordHistory::attach(QLineEdit *edit)
{
    m_edit = edit;
    m_model = new KeyWordModel(m_words, this);
    m_completer = new QCompleter(m_model, edit);
    m_completer->setObjectName(QStringLiteral("edt_keyCompleter"));
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setFilterMode(Qt::MatchStartsWith);
    m_completer->setModelSorting(QCompleter::UnsortedModel);
    // Before the box asks the completer (it does so after emitting textEdited).
    connect(edit, &QLineEdit::textEdited, m_model, &KeyWordModel::refresh);
    edit->setCompleter(m_completer);
    edit->installEventFilter(this);
}

bool KeyWordHistory::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_edit)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        // Not when the suggestion list opens or another window becomes active: the focus stays in the
        // box as far as the window is concerned.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            edt_keyExit(m_edit->text());
    } else if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier &&
            !m_completer->popup()->isVisible()) {
            m_model->refresh();
            m_completer->setCompletionPrefix(m_edit->text());
            if (m_completer->completionCount() > 0)
                m_completer->complete();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
