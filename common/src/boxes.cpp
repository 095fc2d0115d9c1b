#include "common/boxes.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace common {

namespace {

BoxHandler &Handler()
{
    static BoxHandler handler;
    return handler;
}

// The window a box belongs to: the one the user works in, else the
// program's shown window. A box with an owner opens centred over it, not
// in the middle of the screen away from a small window in a corner.
QWidget *OwnerWindow()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto shown = std::find_if(windows.begin(), windows.end(), [](const QWidget *w) {
        return w->isVisible() && !w->isMinimized() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip;
    });
    return shown == windows.end() ? nullptr : *shown;
}

} // namespace

QMessageBox::StandardButton ShowBox(const Box &box)
{
    if (Handler())
        return Handler()(box);
    QMessageBox message(box.icon, box.title, box.text, box.buttons, OwnerWindow());
    message.setTextFormat(Qt::PlainText);
    // A question is answered Yes by Enter and No by Esc.
    if (box.buttons == (QMessageBox::Yes | QMessageBox::No)) {
        message.setDefaultButton(QMessageBox::Yes);
        message.setEscapeButton(QMessageBox::No);
    }
    return static_cast<QMessageBox::StandardButton>(message.exec());
}

BoxHandler SetBoxHandler(BoxHandler handler)
{
    return std::exchange(Handler(), std::move(handler));
}

} // namespace common
