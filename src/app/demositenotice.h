#pragma once

#include <QLabel>

class QStatusBar;

// The status text that says the demo video site answers in place of the web: a permanent widget at the
// right of the status bar, so the search's and other messages never cover it. The demo site is in use
// when the environment names it in VIREO_DEMO_SITE (scripts/run --demo does, alongside http_proxy).
// The text is the language file's "DemoSiteInUse" and follows a language change.
class DemoSiteNotice : public QLabel
{
public:
    // Adds the notice to `bar` (which owns it) when the demo site is in use; returns it, else nullptr.
    // User-interface thread.
    static DemoSiteNotice *install(QStatusBar *bar);
    static bool demoSiteInUse();

protected:
    void changeEvent(QEvent *event) override;

private:
    explicit DemoSiteNotice(QWidget *parent);
    void retranslate();
};
