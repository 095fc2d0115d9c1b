// The menu.
#include "pages.h"

#include "imagebutton.h"
#include "pageparts.h"
#include "uflist.h"

#include "gui/place.h"

#include <QLabel>

using gui::Place;

namespace {

// Entry i of the menu (1 to 5), in its designed order.
struct MenuEntry {
    // The page the entry opens.
    Page page;
    // The name part of its icon resource, ":/skins/icon-<icon>.png".
    const char *icon;
    // The key of its language text.
    const char *textKey;
};
// Entry 0 stays empty so that entries index from 1, as imgIcon and lblMenu do.
constexpr MenuEntry Entries[PageMenu::EntryCount + 1] = {
    {},
    {Page::NewSMS, "new", "new_sms_message"},
    {Page::Inbox, "inbox", "inbox"},
    {Page::SentItems, "sent", "sent_items"},
    {Page::Settings, "settings", "settings"},
    {Page::Login, "login", "login"},
};

} // namespace

PageMenu::PageMenu(ucUFList &recipients, QWidget *window)
    : ClientPage(Page::Menu, window), m_recipients(recipients)
{
    // A translucent rounded box that marks the entry under the mouse.
    lblSelection = Place<QLabel>(this, QStringLiteral("lblSelection"), 10, 0, 234, 46);
    lblSelection->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 150); border: 1px solid rgb(120, 122, 200); border-radius: 8px;"));
    for (int i = 1; i <= EntryCount; ++i) {
        // Rows are 54 pixels apart from 18: entry 1 starts at 18 and entry 5 at 18 + 4 × 54 = 234.
        // Each icon sits 6 pixels below its row's top.
        const int top = 18 + (i - 1) * 54;
        imgIcon[i] = Place<ImageButton>(this, Indexed("imgIcon", i), 22, top + 6, 24, 24);
        imgIcon[i]->setPixmap(QPixmap(QStringLiteral(":/skins/icon-%1.png").arg(QLatin1String(Entries[i].icon))));
        lblMenu[i] = Place<ImageButton>(this, Indexed("lblMenu", i), 56, top, 184, 36);
        lblMenu[i]->setTextFormat(Qt::PlainText);
        QFont font = lblMenu[i]->font();
        // Entry texts are 15% larger than the label's own font.
        font.setPointSizeF(font.pointSizeF() * 1.15);
        lblMenu[i]->setFont(font);
        // The icon and the label of an entry both move the marker and both open the entry.
        for (ImageButton *entry : {imgIcon[i], lblMenu[i]}) {
            connect(entry, &ImageButton::moved, this, [this, i] { lblMenu_MouseMove(i); });
            connect(entry, &ImageButton::clicked, this, [this, i] { lblMenu_Click(i); });
        }
    }
}

void PageMenu::SetLanguage()
{
    for (int i = 1; i <= EntryCount; ++i)
        lblMenu[i]->setText(Text(Entries[i].textKey));
}

// Clears the entry frames and parks the marker just above the page (y = minus its height), so that
// nothing is marked until the mouse moves over an entry.
void PageMenu::PrepareMenu()
{
    for (int i = 1; i <= EntryCount; ++i)
        lblMenu[i]->setFrameShape(QFrame::NoFrame);
    lblSelection->move(lblSelection->x(), -lblSelection->height());
}

void PageMenu::lblMenu_Click(int index)
{
    const Page page = Entries[index].page;
    // The alert is hidden first, and a new message starts with no recipients before the window is
    // asked for the page.
    Q_EMIT HideAlertRequested();
    if (page == Page::NewSMS)
        m_recipients.ClearEntries();
    Q_EMIT PageRequested(page);
}

void PageMenu::lblMenu_MouseMove(int index)
{
    // The marker is 46 pixels high and each label 36, so placing it 5 pixels above the label
    // leaves 5 pixels of margin on each side.
    lblSelection->move(lblSelection->x(), lblMenu[index]->y() - 5);
}
