/*
 * Runs one interactive character login and stores its result. Start checks that the database has
 * the login tables, creates an EsiLogin that reports its progress lines through say, begins it to
 * get the browser address, connects the receiver's finished signal to finishLogin, and only then
 * opens the browser. pasteAddress hands a pasted address to the same receiver, so either route
 * ends in finishLogin. finishLogin finishes the login, stores it with tokens and a client built
 * from the application settings, adds the character to the downloads and reloads the characters.
 * Every line shown or logged first passes through MaskSecrets.
 */
#include "ui/frmEsiLogin.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/Secrets.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"
#include "esi/EsiClient.h"
#include "esi/EsiLogin.h"
#include "esi/EsiLoginStore.h"
#include "esi/EsiSettings.h"
#include "esi/EsiTables.h"
#include "esi/EsiTokens.h"
#include "start/modAppStart.h"

frmEsiLogin::frmEsiLogin(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Add character (EVE SSO)"));
    buildLayout();
}

frmEsiLogin::~frmEsiLogin() = default;

void frmEsiLogin::buildLayout() {
    auto* layout = new QVBoxLayout(this);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setMinimumWidth(420);
    layout->addWidget(m_status);
    layout->addWidget(new QLabel(
        QStringLiteral("Browser on another machine? Paste the address it ended on:"), this));
    auto* row = new QHBoxLayout;
    m_pasted = new QLineEdit(this);
    m_use = new QPushButton(QStringLiteral("&Use"), this);
    row->addWidget(m_pasted, 1);
    row->addWidget(m_use);
    layout->addLayout(row);
    m_close = new QPushButton(QStringLiteral("&Cancel"), this);
    layout->addWidget(m_close, 0, Qt::AlignRight);
    connect(m_use, &QPushButton::clicked, this, &frmEsiLogin::pasteAddress);
    connect(m_pasted, &QLineEdit::returnPressed, this, &frmEsiLogin::pasteAddress);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
}

QString frmEsiLogin::StatusText() const {
    return m_status->text();
}

// The label and the log get the same masked text; without a log, the line is only shown.
void frmEsiLogin::say(const QString& line) {
    m_status->setText(MaskSecrets(line));
    if (AppLog) {
        AppLog->WriteLog(cAppLog::InfoMsg, MaskSecrets(line));
    }
}

bool frmEsiLogin::Start() {
    cDBConnection* db = Application ? Application->DBCon() : nullptr;
    // With no open connection or without the tables, the message names the connection, Use is
    // disabled, and Cancel becomes Close, since there is nothing left to cancel.
    if (!db || !EsiTables::Present(*db)) {
        say(EsiTables::MissingTablesMessage(Application ? Application->Connection() : QString()));
        m_use->setEnabled(false);
        m_close->setText(QStringLiteral("&Close"));
        return false;
    }
    // The progress callback captures this; m_login belongs to the dialog, so it cannot outlive the
    // dialog it reports to.
    m_login = std::make_unique<EsiLogin>(EsiSettings::FromApplication(*Application),
                                         [this](const QString& line) { say(line); });
    QString address;
    QString error;
    if (!m_login->Begin(&address, &error)) {
        say(QStringLiteral("The login cannot begin: ") + error);
        m_use->setEnabled(false);
        m_close->setText(QStringLiteral("&Close"));
        return false;
    }
    // Queued, so finishLogin, which calls Finish, runs later from the event loop and not inside
    // the receiver's own emission of finished.
    connect(m_login->receiver(), &EsiCallbackReceiver::finished, this, &frmEsiLogin::finishLogin,
            Qt::QueuedConnection);
    say(QStringLiteral("Log in with EVE Online in the browser. If no browser opened, open this "
                       "address: ") +
        address);
    // The browser may answer before openUrl returns: the instruction goes first.
    QDesktopServices::openUrl(QUrl(address));
    return true;
}

void frmEsiLogin::pasteAddress() {
    // Does nothing before Start has made a login, or once the receiver has finished; the pasted
    // text is trimmed before it is offered.
    if (m_login && m_login->receiver() && !m_login->receiver()->IsFinished()) {
        m_login->receiver()->OfferLine(m_pasted->text().trimmed());
        m_pasted->clear();
    }
}

void frmEsiLogin::finishLogin() {
    // Paste is disabled first, whatever the outcome, because the receiver has already finished and
    // a second address would not be taken.
    m_use->setEnabled(false);
    m_close->setText(QStringLiteral("&Close"));
    const EsiLoginResult result = m_login->Finish();
    if (!result.ok) {
        say(QStringLiteral("The login did not succeed: ") + result.error);
        return;
    }
    cDBConnection& db = *Application->DBCon();
    const EsiSettings settings = EsiSettings::FromApplication(*Application);
    EsiTokens tokens(db, settings);
    EsiClient client(settings, &db);
    EsiLoginStore::Outcome outcome;
    QString error;
    // Store fills outcome on success and error on failure; a failure leaves the character out of
    // the downloads and Stored false.
    if (!EsiLoginStore::Store(db, client, tokens, result, &outcome, &error)) {
        say(QStringLiteral("The login was not stored: ") + error);
        return;
    }
    // The character is added to the downloads before the character list is reloaded; the summary
    // is the last line shown.
    EsiLoginStore::IncludeInDownloads(*Application, outcome);
    modApp::LoadCharacters();
    m_stored = true;
    say(outcome.summary());
}
