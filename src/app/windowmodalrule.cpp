#include "windowmodalrule.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

class WindowModalRule : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The show event reaches the widget before its native window is made visible, which is when the
        // platform applies the modality, so a change here takes effect for this very showing.
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (!widget->isWindow() || widget->windowModality() != Qt::ApplicationModal)
            return false;
        widget->setWindowModality(Qt::WindowModal);
        if (QWindow *window = widget->windowHandle())
            window->setModality(Qt::WindowModal);
        return false;
    }
};

} // namespace

void InstallWindowModalRule()
{
    static QPointer<WindowModalRule> rule;
    if (rule || !qApp)
        return;
    rule = new WindowModalRule(qApp);
    qApp->installEventFilter(rule);
}
