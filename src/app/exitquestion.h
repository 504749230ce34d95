#pragma once

#include <QObject>
#include <QPointer>

class QMessageBox;
class QWidget;

// The question asked before the program exits while downloads run: [Message] "DownloadsRunning" with
// the number of running downloads, caption [Translation] "Confirm", Yes and No (No the default).
//
// It is modal to its owner window only and runs no event loop of its own: ask() returns at once and
// the answer comes through answered(). So a termination request that arrives while it is open is
// handled at once, and closes it as if answered Yes (answerYes). One question at a time; asking again
// while it is open brings it forward. User-interface thread only.
class ExitQuestion : public QObject
{
    Q_OBJECT

public:
    explicit ExitQuestion(QWidget *owner);
    ~ExitQuestion() override;

    void ask(int running);
    bool isOpen() const;
    // Closes an open question with the answer Yes (answered(true) is emitted before it returns).
    void answerYes();

signals:
    // The user (or answerYes) closed the question; `yes` only for the answer Yes.
    void answered(bool yes);

private:
    QWidget *m_owner;
    QPointer<QMessageBox> m_box;
};
