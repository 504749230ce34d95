/*
 * Shows a permanent status-bar label when VIREO_DEMO_SITE is non-empty. The label's text comes
 * from the language file and its tooltip is the variable's value. install creates nothing
 * otherwise, and a language change rewrites both.
 */
#include "demositenotice.h"

#include "lang.h"

#include <QEvent>
#include <QStatusBar>

DemoSiteNotice::DemoSiteNotice(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("demoSiteNotice"));
    retranslate();
}

bool DemoSiteNotice::demoSiteInUse()
{
    // An unset variable and an empty one both count as not in use.
    return !qEnvironmentVariableIsEmpty("VIREO_DEMO_SITE");
}

DemoSiteNotice *DemoSiteNotice::install(QStatusBar *bar)
{
    if (!demoSiteInUse())
        return nullptr;
    auto *notice = new DemoSiteNotice(bar);
    bar->addPermanentWidget(notice);
    return notice;
}

void DemoSiteNotice::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QLabel::changeEvent(event);
}

void DemoSiteNotice::retranslate()
{
    setText(GetLangText(QStringLiteral("Message"), QStringLiteral("DemoSiteInUse"),
                        QStringLiteral("Demo site in use")));
    // Where the demo site answers, for the curious.
    setToolTip(QString::fromLocal8Bit(qgetenv("VIREO_DEMO_SITE")));
}
