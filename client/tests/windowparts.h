#pragma once

#include "frmmain.h"
#include "pages.h"

#include <QLabel>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>
#include <ostream>

inline void PrintTo(Page page, std::ostream *out)
{
    *out << "page " << static_cast<int>(page);
}

// A client window under test, and its parts as a test reaches them: a page
// by its class, a control by its designed name. A fixture resets the
// window in its TearDown, before its own members go.
class WindowParts {
protected:
    template <class Control = QWidget>
    Control *Find(const QString &name) const
    {
        return window->findChild<Control *>(name);
    }

    template <class P>
    P *PageOf() const
    {
        return window->findChild<P *>();
    }

    // Every image button of the window is a label.
    QLabel *Label(const char *name) const { return Find<QLabel>(QLatin1String(name)); }
    QLabel *imgButton(int index) const { return Find<QLabel>(QStringLiteral("imgButton(%1)").arg(index)); }
    QTimer *tmrStatus() const { return Find<QTimer>(QStringLiteral("tmrStatus")); }
    QSystemTrayIcon *trayIcon() const { return Find<QSystemTrayIcon>(QStringLiteral("trayIcon")); }

    std::unique_ptr<frmMain> window;
};
