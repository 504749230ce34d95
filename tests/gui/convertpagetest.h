#pragma once

#include "guitestsupport.h"

#include "convertlistcontroller.h"
#include "convertlistview.h"
#include "managelistcontroller.h"
#include "managelistview.h"

#include <QMessageBox>

#include <optional>

// A main window on the "Manage And Convert" flows, with the completion sound and the popup notice
// recorded instead of played and shown. Inputs are copies of generated clips in the save folder.
class ConvertPageTest : public ProgramFolderTest
{
public:
    enum Format { VCD, SVCD, DVD, GP3, IPOD, AVI, PSP, WMV, MP2, MP3, WAV, WMA };

protected:
    struct Box
    {
        QMessageBox::Icon icon;
        QString caption;
        QString text;
    };
    struct Notice
    {
        int kind;
        QString file;
        QString text;
        bool operator==(const Notice &) const = default;
    };
    void SetUp() override;
    void TearDown() override;

    // Makes the window (shown unless told otherwise) and records its hooks.
    void open(bool show = true);
    ConvertListController &queue() const { return m_window->convertList(); }
    ManageListController &manage() const { return m_window->manageList(); }
    ConvertListView *lvFiles() const { return m_window->ui().lvFiles; }
    ManageListView *lvManage() const { return m_window->ui().lv_manage; }
    TFrm_main &window() const { return *m_window; }
    void closeWindow() { m_window.reset(); }

    QString saveFolder() const { return home() + QStringLiteral("save/"); }
    // A copy of `generated` in the save folder under `name`.
    QString input(const QString &generated, const QString &name) const;

    // Offers `path` for conversion; when the options dialog opens, selects `format` and confirms or
    // cancels it. Returns whether the dialog opened.
    bool offer(const QString &path, int format, bool confirm = true);
    // The window's visible message box, answered with OK; none when no box opens in `timeoutMs`.
    std::optional<Box> takeBox(int timeoutMs = 5000);
    int visibleBoxes() const;

    TConJob *job(int slot) const;
    int rowImage(int slot) const;
    QString cell(int slot, int column) const;
    void selectJob(int slot);
    bool allJobsReleased() const;
    // Waits until every job has ended and been released.
    bool waitJobsReleased(int timeoutMs = 60000);

    int sounds = 0;
    QList<Notice> notices;

private:
    std::unique_ptr<TFrm_main> m_window;
};
