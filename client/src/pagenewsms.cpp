// A new message. The header and the counter of the message box,
// the number box's filter, the recipients' layout; the send goes through
// the outbox.
#include "pages.h"

#include "headertextedit.h"
#include "pageparts.h"
#include "uflist.h"

#include "clientconnection/serviceconnection.h"
#include "clientoutbox/outbox.h"
#include "common/language.h"
#include "gui/arbutton.h"
#include "gui/place.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

using gui::Place;

namespace {

// The page's layout for a recipient list with or without entries.
struct ComposeLayout {
    // Whether the recipient list shows; it shows only while it holds entries.
    bool listVisible;
    // Top of the message label, lblNewSMS(1); the message box starts LabelHeight below it.
    int labelTop;
    // Height of the message box under this layout.
    int messageHeight;
};
// The list spans 50 to 108, so the label goes at 112 and the message box at 112 + 17 = 129, ending
// at 129 + 114 = 243, the counter's top.
constexpr ComposeLayout WithRecipients{true, 112, 114};
// The label at 48 and the message box at 48 + 17 = 65 with height 174, the same places the
// constructor gives them.
constexpr ComposeLayout WithoutRecipients{false, 48, 174};
// Space between the label's top and the message box's top; uflContacts_Changed keeps the box this
// far below the label.
constexpr int LabelHeight = 17;

} // namespace

PageNewSMS::PageNewSMS(ServiceConnection &connection, MessageStore &store, QWidget *window)
    : ClientPage(Page::NewSMS, window), m_connection(connection), m_store(store)
{
    lblNewSMS[0] = PlaceLabel(this, Indexed("lblNewSMS", 0), 8, 4, 206, 16);
    txtPhoneNumber = Place<QLineEdit>(this, QStringLiteral("txtPhoneNumber"), 8, 21, 206, 24);
    imgPhonebookButton = PlaceGlyphButton(this, QStringLiteral("imgPhonebookButton"), 218, 20, "phonebook");
    uflContacts = Place<ucUFList>(this, QStringLiteral("uflContacts"), 8, 50, 238, 58);
    // Hidden at the start, so the page opens in the WithoutRecipients layout until
    // uflContacts_Changed runs.
    uflContacts->hide();
    // Moved down below the recipients while the list shows.
    lblNewSMS[1] = PlaceLabel(this, Indexed("lblNewSMS", 1), 8, 48, 238, 16);
    txtMessage = Place<HeaderTextEdit>(this, QStringLiteral("txtMessage"), 8, 65, 238, 174);
    lblFreeCharacters = PlaceLabel(this, QStringLiteral("lblFreeCharacters"), 8, 243, 238, 18);
    lblFreeCharacters->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    connect(txtMessage, &QTextEdit::textChanged, this, &PageNewSMS::txtMessage_Change);
    // The number box's key presses pass through eventFilter, which drops any key that
    // txtPhoneNumber_KeyPress refuses.
    txtPhoneNumber->installEventFilter(this);
    connect(uflContacts, &ucUFList::Changed, this, &PageNewSMS::uflContacts_Changed);
    // The page only asks for the switch; the window does the switching.
    connect(imgPhonebookButton, &gui::ARButton::clicked, this, [this] { Q_EMIT PageRequested(Page::Phonebook); });
}

void PageNewSMS::SetLanguage()
{
    lblNewSMS[0]->setText(Text("phonenumber"));
    lblNewSMS[1]->setText(Text("message"));
    imgPhonebookButton->setToolTip(gui::PlainToolTip(Text("phonebook")));
}

bool PageNewSMS::eventFilter(QObject *watched, QEvent *event)
{
    // A refused key returns true, so it is consumed and never reaches the box. Example: typing "a"
    // makes txtPhoneNumber_KeyPress return false, so the filter returns true.
    if (watched == txtPhoneNumber && event->type() == QEvent::KeyPress)
        return !txtPhoneNumber_KeyPress(*static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

void PageNewSMS::PrepareNewSMSMessage()
{
    // The counter is refreshed right after the header goes in, so it counts the new text.
    txtMessage->PutHeader(m_connection.UserName);
    txtMessage_Change();
}

void PageNewSMS::txtMessage_Change()
{
    try {
        // The header's length goes in with the text, so CountSms can tell the header apart from
        // what the user typed.
        const SmsCounter counter = CountSms(txtMessage->PlainText(), txtMessage->HeaderLength);
        lblFreeCharacters->setText(QStringLiteral("%1/%2").arg(counter.length).arg(counter.limit));
        QPalette palette = lblFreeCharacters->palette();
        // Red while the message is too long, black otherwise.
        palette.setColor(QPalette::WindowText, counter.tooLong ? QColor(192, 0, 0) : QColor(Qt::black));
        lblFreeCharacters->setPalette(palette);
    } catch (...) {
        // Any exception is logged under this procedure's name and the counter keeps its last text.
        ReportIn("txtMessage_Change");
    }
}

bool PageNewSMS::txtPhoneNumber_KeyPress(const QKeyEvent &event) const
{
    const QString typed = event.text();
    // Keys that type nothing, Delete, and those that move the focus or
    // leave the window, are no characters of the box.
    if (typed.isEmpty() || event.key() == Qt::Key_Delete || event.key() == Qt::Key_Tab
        || event.key() == Qt::Key_Backtab || event.key() == Qt::Key_Escape)
        return true;
    // Keys that type more than one character, such as composed input, are refused whole.
    if (typed.size() != 1)
        return false;
    const QChar c = typed.front();
    // Only '+', ',', digits and backspace (character 8) may be typed. Backspace is let through so
    // typed characters can still be erased.
    return c == QLatin1Char('+') || c == QLatin1Char(',') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        || c == QChar(8);
}

void PageNewSMS::uflContacts_Changed()
{
    try {
        // Picks the layout from the entry count alone: any entries give WithRecipients, none give
        // WithoutRecipients.
        const ComposeLayout &layout = uflContacts->EntryCount() > 0 ? WithRecipients : WithoutRecipients;
        uflContacts->setVisible(layout.listVisible);
        QLabel *label = lblNewSMS[1];
        // Only the vertical position moves; x and width stay as the constructor set them.
        label->move(label->x(), layout.labelTop);
        txtMessage->setGeometry(txtMessage->x(), layout.labelTop + LabelHeight, txtMessage->width(), layout.messageHeight);
    } catch (...) {
        ReportIn("uflContacts_Changed");
    }
}

void PageNewSMS::AllowFreeNumbers(bool allowed)
{
    // When free numbers are not allowed, any typed number is cleared so none stays behind in a box
    // the user can no longer edit.
    if (!allowed)
        txtPhoneNumber->clear();
    txtPhoneNumber->setEnabled(allowed);
}

void PageNewSMS::SendSMS()
{
    // The last member starts empty; the loop below fills it with one label per entry, in list
    // order.
    OutgoingSms sms{txtMessage->PlainText(), txtMessage->HeaderLength, txtPhoneNumber->text(),
                    uflContacts->SelectionText(), {}};
    for (qint32 i = 0; i < uflContacts->EntryCount(); ++i)
        sms.entryLabels << (uflContacts->EntryKind(i) == 0 ? uflContacts->ContactEntryLabel(i) : uflContacts->GroupEntryLabel(i));
    // Send gives an empty string on success, or else the language key of its refusal.
    const QString refusal = Outbox(m_connection, m_store).Send(sms);
    if (!refusal.isEmpty()) {
        // On a refusal the page keeps everything as typed, so the user can correct it and send
        // again.
        Q_EMIT AlertRequested(common::LanguageText(refusal) + QLatin1Char('.'));
        return;
    }
    // After a send the number, the message (back to just the header) and the recipients are all
    // reset.
    txtPhoneNumber->clear();
    PrepareNewSMSMessage();
    uflContacts->ClearEntries();
    Q_EMIT AlertRequested(Text("sms_sent"));
}
