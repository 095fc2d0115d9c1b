/*
 * Runs the bulk SMS tab: a list of names and numbers filled from an imported spreadsheet, a
 * message editor with a length counter, and a send button. BulkListModel holds the rows and the
 * two header texts; the tab replaces the rows as a whole through SetRows, on an import or a clear.
 * Sending checks the unsent folder, the message and the list, prepares every row, and only then
 * writes the queue files, one per line. The program folder is read from the main window's state.
 */
#include "tabbulk.h"

#include "bulkmessages.h"
#include "contactlists.h"
#include "controls.h"
#include "filedialog.h"
#include "frmmain.h"

#include "common/errorlog.h"
#include "common/language.h"
#include "gui/arbutton.h"
#include "gui/letterroom.h"
#include "gui/msgbox.h"
#include "platform/error.h"
#include "sheets/spreadsheetimport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QRandomGenerator>
#include <QTextEdit>
#include <QTreeView>

#include <filesystem>
#include <system_error>

namespace {

// Errors and notes of this tab are logged under the main window's name, as the other tabs do.
const QString Module = QStringLiteral("frmMain");

void SetTextColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Reports `description` through the error logger, as an error of `procedure`.
void ReportError(int number, const QString &description, const QString &procedure)
{
    // LogError is called from inside a catch, as everywhere in the console; throwing puts the
    // number and the description into the exception it records.
    try {
        throw platform::Error(number, description);
    } catch (...) {
        common::LogError(Module, procedure);
    }
}

// A refusal of the send. The texts of the message's two refusals are shared
// with the client's alerts and end without a full stop, which both programs
// add; the others have their own.
void RefuseSend(const QString &key)
{
    QString text = common::LanguageText(key);
    if (key == u"message_is_too_long" || key == u"message_has_unsupported_characters")
        text += u'.';
    gui::MsgBoxText(text, gui::vbExclamation, common::LanguageText(QStringLiteral("information")));
}

} // namespace

int BulkListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int BulkListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant BulkListModel::data(const QModelIndex &index, int role) const
{
    // Only display text is given; a row past the end gives an empty value.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows.size())
        return {};
    const sheets::BulkRow &row = m_rows[index.row()];
    // Column 0 shows the name, column 1 the number.
    return index.column() == 0 ? row.name : row.number;
}

QVariant BulkListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The tool tip tells a header that its column cuts.
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::ToolTipRole) || section < 0 || section > 1)
        return {};
    // The same text serves as both header and tool tip.
    return m_headers[section];
}

bool BulkListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    // Accepts display and edit text only. The tool tip call from ColumnHeaders is refused, and
    // headerData gives the display text as the tool tip anyway.
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) || section < 0 || section > 1)
        return false;
    m_headers[section] = value.toString();
    // Tells the view to redraw that header.
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}

void BulkListModel::SetRows(QList<sheets::BulkRow> rows)
{
    // A reset makes the view drop its rows, its selection and its current index along with the old
    // data.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

BulkTab::BulkTab(frmMain &owner) : QFrame(&owner), m_owner(owner), m_list(new BulkListModel(this))
{
    lblBulkSMSList = Place<QLabel>(this, "lblBulkSMSList", 10, 8, 260, 16);
    lsvBulkSMSList = Place<QTreeView>(this, "lsvBulkSMSList", 10, 26, 260, 226);
    // The model is parented to the tab, so it lives as long as the tab does.
    lsvBulkSMSList->setModel(m_list);
    lsvBulkSMSList->setRootIsDecorated(false);
    lsvBulkSMSList->setUniformRowHeights(true);
    lsvBulkSMSList->setItemsExpandable(false);
    // Sized once while still empty, so the headers have their room before the first import.
    SizeNumberListColumns(lsvBulkSMSList);
    btnImportFromExcel = Place<gui::ARButton>(this, "btnImportFromExcel", 10, 258, 127, 30);
    btnClearBulkSMSList = Place<gui::ARButton>(this, "btnClearBulkSMSList", 143, 258, 127, 30);

    lblSMSMessage = Place<QLabel>(this, "lblSMSMessage", 285, 8, 266, 16);
    txtSMSMessage = Place<QTextEdit>(this, "txtSMSMessage", 285, 26, 266, 200);
    // Plain text only, so the text that is counted and sent is the text as typed.
    txtSMSMessage->setAcceptRichText(false);
    gui::GiveLinesRoom(txtSMSMessage);
    lblFreeCharacters = Place<QLabel>(this, "lblFreeCharacters", 285, 230, 266, 18);
    lblFreeCharacters->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Shown until Form_Load calls txtSMSMessage_Change.
    lblFreeCharacters->setText(QStringLiteral("0/0"));
    SetTextColour(lblFreeCharacters, Qt::white);
    btnAddNameToSMS = Place<gui::ARButton>(this, "btnAddNameToSMS", 285, 258, 150, 30);
    btnSendSMS = Place<gui::ARButton>(this, "btnSendSMS", 441, 258, 110, 30);

    connect(txtSMSMessage, &QTextEdit::textChanged, this, &BulkTab::txtSMSMessage_Change);
    connect(btnAddNameToSMS, &gui::ARButton::clicked, this, &BulkTab::btnAddNameToSMS_Click);
    connect(btnClearBulkSMSList, &gui::ARButton::clicked, this, &BulkTab::btnClearBulkSMSList_Click);
    connect(btnSendSMS, &gui::ARButton::clicked, this, &BulkTab::btnSendSMS_Click);
    connect(btnImportFromExcel, &gui::ARButton::clicked, this, &BulkTab::btnImportFromExcel_Click);
}

void BulkTab::txtSMSMessage_Change()
{
    // The label shows length/limit, in white while the message fits and in red once it does not.
    const MessageCount count = CountMessage(txtSMSMessage->toPlainText());
    lblFreeCharacters->setText(QString::number(count.length) + QLatin1Char('/') + QString::number(count.limit));
    SetTextColour(lblFreeCharacters, count.fits ? QColor(255, 255, 255) : QColor(192, 0, 0));
}

void BulkTab::btnAddNameToSMS_Click()
{
    // The placeholder always goes at the end of the message, wherever the cursor was.
    QTextCursor cursor = txtSMSMessage->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(NamePlaceholder.toString());
    txtSMSMessage->setTextCursor(cursor);
    txtSMSMessage->setFocus();
}

void BulkTab::btnClearBulkSMSList_Click()
{
    // An empty list, so a send now stops at the empty-list check.
    m_list->SetRows({});
}

QList<sheets::BulkRow> BulkTab::BulkRows() const
{
    return m_list->rows();
}

void BulkTab::btnSendSMS_Click()
{
    // Without the unsent folder nothing is checked or written; the failure is logged, not shown to
    // the user.
    if (!MakeSureOfUnsent())
        return;
    const QString typed = txtSMSMessage->toPlainText();
    if (const QString refusal = MessageRefusal(typed); !refusal.isEmpty()) {
        RefuseSend(refusal);
        return;
    }
    // The message is checked before the list, so an empty list with a refused message reports the
    // message.
    if (m_list->rows().isEmpty()) {
        RefuseSend(QStringLiteral("bulk_sms_list_is_empty"));
        return;
    }
    // Every row is checked before anything is written: a row that cannot go
    // out as written stops the whole send.
    const PreparedBulk prepared = PrepareBulkLines(typed, BulkRows());
    // The refused row is highlighted and scrolled into view before its refusal is shown.
    if (prepared.refusedRow >= 0) {
        SelectRow(prepared.refusedRow);
        RefuseSend(prepared.refusalKey);
        return;
    }
    QueueRows(prepared.lines);
}

bool BulkTab::MakeSureOfUnsent()
{
    // The error_code overloads return false instead of throwing. A folder that is missing is
    // created; a path that exists but is not a folder makes the creation fail, and that failure is
    // reported.
    const std::filesystem::path unsent(QFile::encodeName(QueueFolder(m_owner.state().programFolder, UnsentFolder)).toStdString());
    std::error_code error;
    if (std::filesystem::is_directory(unsent, error) || std::filesystem::create_directory(unsent, error))
        return true;
    ReportError(platform::ErrPathNotFound,
                QStringLiteral("Cannot create the folder %1: %2")
                    .arg(QFile::decodeName(unsent.c_str()), QString::fromLocal8Bit(error.message())),
                QStringLiteral("btnSendSMS_Click"));
    return false;
}

void BulkTab::SelectRow(qsizetype row)
{
    // Marks the row as current and scrolls it into view.
    const QModelIndex index = m_list->index(static_cast<int>(row), 0);
    lsvBulkSMSList->setCurrentIndex(index);
    lsvBulkSMSList->scrollTo(index);
}

void BulkTab::QueueRows(const QStringList &lines)
{
    // The window keeps drawing while the files are written; the tab takes
    // no clicks meanwhile, so the list and the text stay as they were read
    // and the send is not started twice.
    setEnabled(false);
    // The callback lets the window handle events between writes.
    const BulkQueueOutcome outcome = QueueBulkLines(m_owner.state().programFolder, lines, *QRandomGenerator::global(),
                                                    [] { QCoreApplication::processEvents(); });
    // Events still waiting are handled while the tab is disabled, so clicks made during the writes
    // are dropped instead of starting a second send.
    QCoreApplication::processEvents();
    setEnabled(true);

    // A negative failedLine means every line was queued.
    if (outcome.failedLine < 0) {
        gui::MsgBox(QStringLiteral("sms_will_be_sent_to_all_contacts_in_the_list"), gui::vbInformation, QStringLiteral("information"));
        return;
    }
    SelectRow(outcome.failedLine);
    const sheets::BulkRow &failed = m_list->rows()[outcome.failedLine];
    // Rows are numbered from 1 for the reader: a failedLine of 4 shows as "row 5".
    const QString row = QStringLiteral("row %1 (%2, %3)").arg(outcome.failedLine + 1).arg(failed.name, failed.number);
    // One wording is for a send where nothing was queued, the other for one that stopped part of
    // the way through.
    const QString description = outcome.queued == 0
        ? QStringLiteral("No message was queued; %1 could not be written: %2").arg(row, outcome.error)
        : QStringLiteral("%1 of %2 messages were queued, for the rows before %3; it and the rows after it were not: %4")
              .arg(outcome.queued)
              .arg(lines.size())
              .arg(row, outcome.error);
    ReportError(outcome.errorNumber, description, QStringLiteral("btnSendSMS_Click"));
}

void BulkTab::btnImportFromExcel_Click()
{
    // A new dialog each time, in the folder of the last import: a dialog
    // used before keeps its old selection beside the file chosen now.
    // Qt separates the patterns of a filter with blanks; the designed
    // description is shown as it is and its patterns come after it.
    QFileDialog cdlgFile(this, QStringLiteral("Select An Excel File"), m_importFolder,
                         QStringLiteral("Microsoft Excel File (*.xls;*.xlsx) (*.xls *.xlsx)"));
    cdlgFile.setObjectName(QStringLiteral("cdlgFile"));
    // The dialog is Qt's own, so the options apply, and the filter shows its description without
    // the patterns.
    cdlgFile.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    cdlgFile.setAcceptMode(QFileDialog::AcceptOpen);
    cdlgFile.setFileMode(QFileDialog::ExistingFile);
    if (!ShowFileDialog(cdlgFile))
        return;
    const QString path = cdlgFile.selectedFiles().value(0);
    // The folder is remembered for any chosen file, even one the import then refuses.
    m_importFolder = QFileInfo(path).absolutePath();
    sheets::ImportResult result = sheets::ImportSpreadsheet(path);
    if (result.refused) {
        // The reason goes only to the log; the user sees the message of messageKey.
        if (!result.reason.isEmpty())
            common::LogNote(Module, QStringLiteral("btnImportFromExcel_Click"), result.reason);
        gui::MsgBox(result.messageKey, gui::vbExclamation, QStringLiteral("warning"));
        return;
    }

    const qsizetype count = result.rows.size();
    m_list->SetRows(std::move(result.rows));
    // The column widths depend on the rows' texts, so they are worked out again for the new rows.
    SizeNumberListColumns(lsvBulkSMSList);

    QString text = common::LanguageText(result.messageKey);
    // The number of rows imported replaces "%1": 25 rows put "25" there.
    text.replace(QStringLiteral("%1"), QString::number(count));
    gui::MsgBoxText(text, gui::vbInformation, common::LanguageText(QStringLiteral("information")));
}
