// The call page over the real engine and sipp peers: dialling, the clock,
// hanging up, a busy peer, incoming calls accepted and refused.
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <utility>
#include <gtest/gtest.h>

#include "gui/incoming_call/incoming_call_window.h"
#include "gui/main_window/main_window.h"
#include "gui/pages/call_page.h"
#include "gui/pages/history_page.h"
#include "support/fake_operator.h"
#include "support/message_answerer.h"
#include "support/program_on_operator.h"
#include "support/raw_sip_caller.h"
#include "support/registered_engine.h"
#include "support/rtp_echo_peer.h"
#include "support/rtp_listener.h"
#include "support/sipp_peer.h"
#include "support/telephony_harness.h"
#include "test_support.h"

namespace
{
    // SetUp brings the program up to its login form on the real engine, with the fake operator as
    // its web service. Tests then register the engine with a SIP peer directly, act through the
    // page's widgets and wait on the shared call state: bLineBusy, bConnected and bCallActive.
    // Peers run as separate processes, so results that depend on them are waited for with a limit.
    class CallPageTest : public testing::Test, public ProgramOnOperator<LinphoneEngine>
    {
    protected:
        void SetUp() override
        {
            ASSERT_NO_FATAL_FAILURE(requireOperatorWithoutBus());
            freshState();
            ASSERT_NO_FATAL_FAILURE(startToLogin());
            // Borrowed from the program and valid while that program lives. Shown here because
            // many checks ask whether a button or window is visible.
            main = program->mainWindow();
            main->show();
        }

        // The engine listening, as after a login with this peer as the SIP
        // server and the outbound proxy.
        void registeredWith(const QString &peer)
        {
            ProgramState &state = fixture->state();
            startEngineRegisteredWith(state, *engine, program->telephony()->pump, peer);
            // Set directly, as no login goes through the form. The call charged in
            // DialTalkAndHangUp is booked on this same account, which is how its detail is found.
            state.settings.UserId = QStringLiteral("15551234567");
            state.settings.Password = QStringLiteral("4321");
        }

        // Starts sipp on one scenario file; keys fill in its variables. Callees leave remote
        // empty, callers get the engine's address in it. The returned pointer owns the peer, so a
        // test keeps it for as long as the call needs the far side.
        std::unique_ptr<SippPeer> peer(const QString &scenario, const QMap<QString, QString> &keys = {},
                                       const QString &remote = {})
        {
            SippPeer::Options options;
            options.scenario = scenario;
            options.keys = keys;
            options.remote = remote;
            auto sipp = std::make_unique<SippPeer>(options);
            QString error;
            // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns
            // a value. A peer that failed to start is still handed back, and the test fails on
            // this line's message.
            EXPECT_TRUE(sipp->start(&error)) << error.toStdString();
            return sipp;
        }

        // A peer that answers after ringMs, its media announced on rtpPort;
        // the engine registered with it as after a login.
        std::unique_ptr<SippPeer> answeringPeer(int rtpPort, int ringMs)
        {
            auto callee = peer(QStringLiteral("uas_answer.xml"), {{QStringLiteral("ring_ms"), QString::number(ringMs)},
                                                                  {QStringLiteral("rtp_port"), QString::number(rtpPort)}});
            // The peer has to be running first: its address goes to the engine as SIP server and
            // outbound proxy, so calls dialled afterwards arrive at it.
            registeredWith(callee->address());
            return callee;
        }

        // Goes through the field and the button as a person would. The click is handled before
        // this returns, so tests may read at once whatever the page sets without waiting for the
        // network.
        void dial(const QString &number)
        {
            main->callPage()->numberField()->setText(number);
            main->callPage()->dialButton()->click();
        }

        MainWindow *main = nullptr;
    };
}

// Follows one call from the dial to the last-call box, then uses the page it leaves for two
// further checks: a last-call answer with parts missing, and a status text too long for its line.
TEST_F(CallPageTest, DialTalkAndHangUp)
{
    // Rings for 400 ms, so that the call passes through Ringing before it is answered.
    auto callee = peer(QStringLiteral("uas_answer.xml"), {{QStringLiteral("ring_ms"), QStringLiteral("400")},
                                                          {QStringLiteral("rtp_port"), QString::number(TelephonyHarness::freeUdpPort(true))}});
    registeredWith(callee->address());
    // Every status set, however briefly it stood: events queued together are
    // handled in one turn of the loop, before any sampling could see them.
    QStringList statuses;
    // Connected before the dial, since the first statuses may be set while the click is still
    // being handled.
    QObject::connect(main->callPage(), &CallPage::statusShown, [&](const QString &text) { statuses << text; });
    dial(QStringLiteral("5551234"));
    EXPECT_TRUE(main->callPage()->hangupButton()->isVisible());
    ASSERT_TRUE(waitFor([&] { return fixture->state().call.bConnected; }, 10000)) << statuses.join(u'|').toStdString();
    EXPECT_EQ(main->callPage()->statusText(), u"Connected to: 5551234");
    // Its time counts on the panel; the box of the last call is hidden meanwhile.
    EXPECT_TRUE(main->callPage()->lastCallText().isEmpty());
    EXPECT_TRUE(statuses.contains(u"Trying"));
    EXPECT_TRUE(statuses.contains(u"Ringing"));
    // The clock counts on the panel.
    EXPECT_TRUE(waitFor([&] { return main->callPage()->durationText() == u"00:00:02"; }, 4000)) << main->callPage()->durationText().toStdString();

    // The operator charges the call; its detail comes after the provisioned delay.
    service.call("POST", QStringLiteral("/calls"),
                 {{QStringLiteral("account"), QStringLiteral("15551234567")}, {QStringLiteral("number"), QStringLiteral("5551234")},
                  {QStringLiteral("destination"), QStringLiteral("Test Land")}, {QStringLiteral("duration"), 3725},
                  {QStringLiteral("cost"), QStringLiteral("0.50")}});
    // Set before the hang-up, which starts the wait for the detail. The status checked below,
    // "Getting last call data", stands during this delay.
    fixture->state().config.intLastCallDelay = 1;
    main->callPage()->hangupButton()->click();
    // Waited for because the end of the call is processed after the click. The buttons and the
    // status are read once the call state says it is over.
    ASSERT_TRUE(waitFor([&] { return !fixture->state().call.bCallActive; }, 5000));
    EXPECT_TRUE(main->callPage()->dialButton()->isVisible());
    EXPECT_FALSE(main->callPage()->hangupButton()->isVisible());
    EXPECT_EQ(main->callPage()->statusText(), u"Disconnected. Getting last call data");
    // Exactly one BYE: the far side was told of the hang-up, and told once.
    EXPECT_EQ(callee->countReceived(QStringLiteral("BYE ")), 1);
    ASSERT_TRUE(waitFor([&] { return !main->callPage()->lastCallText().isEmpty(); }, 5000));
    const QString detail = main->callPage()->lastCallText();
    // The operator sent 3725 seconds: 1 x 3600 + 2 x 60 + 5, shown as 01:02:05.
    EXPECT_EQ(detail, QStringLiteral("Last Call Detail\nCost 0.50\nCountry Test Land\nDuration 01:02:05")) << detail.toStdString();
    EXPECT_EQ(main->balanceText(), u"12.00");
    EXPECT_EQ(main->callPage()->statusText(), u"Ready...");

    // An answer without cost or duration: the box keeps the captions the
    // panel and the box had.
    service.script(QStringLiteral("A"), QStringLiteral("/vantor/last_call"),
                   FakeOperator::behaviour(QStringLiteral("raw"),
                                           {{QStringLiteral("status"), 200},
                                            {QStringLiteral("body"), QStringLiteral("<r><last_call><balance>7.00</balance>"
                                                                                    "<destination_name>Elsewhere</destination_name>"
                                                                                    "</last_call></r>")},
                                            {QStringLiteral("content_type"), QStringLiteral("text/xml")}}));
    // Asks for the detail again without another call, so that the scripted answer above is the one
    // it gets.
    program->telephony()->machine.showLastCall();
    // Stays due until the answer has been dealt with, so reading the box earlier could still show
    // the previous detail.
    ASSERT_TRUE(waitFor([&] { return !program->telephony()->machine.lastCallDetailDue(); }, 10000));
    // Country and balance come from the new answer. Cost and duration were not in it and keep the
    // 0.50 and 01:02:05 of the answer before.
    EXPECT_EQ(main->callPage()->lastCallText(), QStringLiteral("Last Call Detail\nCost 0.50\nCountry Elsewhere\nDuration 01:02:05"));
    EXPECT_EQ(main->balanceText(), u"7.00");

    // A long number's status line ends in "..." instead of a cut character.
    const QString longStatus = QStringLiteral("Connected to: ") + QString(50, u'9');
    main->callPage()->setStatus(longStatus);
    // The page remembers the whole text. The shortening is done for the label alone, so code that
    // compares statuses is not affected by the window's width.
    EXPECT_EQ(main->callPage()->statusText(), longStatus);
    QLabel *line = main->callPage()->findChild<QLabel *>(QStringLiteral("lblmsg"));
    ASSERT_NE(line, nullptr);
    // U+2026 is a single character, not three dots, so comparing with "..." would fail.
    EXPECT_TRUE(line->text().endsWith(QChar(0x2026))) << line->text().toStdString();
    // Measured with the label's own font, so this holds whichever font the machine has.
    EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->width());
    // A text shown before is fitted again to a line that has changed.
    main->callPage()->setStatus(QStringLiteral("Disconnected"));
    EXPECT_EQ(line->text(), u"Disconnected");
    const int width = line->width();
    // Just wide enough for "Disconn", so the full word no longer fits.
    line->resize(line->fontMetrics().horizontalAdvance(QStringLiteral("Disconn")), line->height());
    // The same text as before on purpose: a setStatus that returned early for an unchanged text
    // would leave the word cut off without the ellipsis.
    main->callPage()->setStatus(QStringLiteral("Disconnected"));
    EXPECT_TRUE(line->text().endsWith(QChar(0x2026))) << line->text().toStdString();
    // The tooltip carries the full text while the line is cut, and is empty again once the text
    // fits, as the last check shows.
    EXPECT_EQ(line->toolTip(), u"Disconnected");
    line->resize(width, line->height());
    main->callPage()->setStatus(QStringLiteral("Disconnected"));
    EXPECT_EQ(line->text(), u"Disconnected");
    EXPECT_TRUE(line->toolTip().isEmpty());
}

// Three ways a dial can end without a conversation: the peer is busy, the number gets no rate
// lookup, and the field is empty.
TEST_F(CallPageTest, BusyPeerAndEmptyNumber)
{
    auto callee = peer(QStringLiteral("uas_busy.xml"));
    registeredWith(callee->address());
    // Forgets what the start and the registration asked for, so the count below is that of this
    // one dial.
    service.clearRequests();
    dial(QStringLiteral("4420"));
    // The line is taken when dialling begins and given back when the call has failed. If dial
    // returned with the flag still down, this wait would pass before the busy answer.
    ASSERT_TRUE(waitFor([&] { return !fixture->state().call.bLineBusy; }, 10000));
    EXPECT_EQ(main->callPage()->statusText(), u"Call Failed: Unable to contact server (4035)");
    EXPECT_TRUE(main->callPage()->dialButton()->isVisible());
    // The lookup runs beside the call: on a busy machine it may reach the
    // operator after the busy answer has ended the call.
    EXPECT_TRUE(waitFor([&] { return service.requests(QStringLiteral("/vantor/destination_rate")).size() == 1; }, 10000));

    // Short numbers are not looked up and show what the last lookup found
    // (it may have come after the busy answer); on-net numbers need no lookup.
    ASSERT_TRUE(waitFor([&] { return fixture->state().rate.bRateReady; }, 10000));
    // Built from the state, then compared with the expected country, so the first row of the table
    // below relies on a lookup known to have succeeded.
    const QString earlier = QStringLiteral("Country: ") + fixture->state().rate.sDestination;
    EXPECT_EQ(earlier, u"Country: United Kingdom");
    // "123" is too short for a lookup and keeps the text of the last one. "1155501" counts as
    // on-net and gets a fixed text. Neither may reach the rate server.
    const struct
    {
        const char *number;
        QString destination;
    } cases[] = {{"123", earlier}, {"1155501", QStringLiteral("Country: On Net Call")}};
    for (const auto &c : cases)
    {
        // Cleared for each row, or the request of an earlier dial would be counted against this
        // number.
        service.clearRequests();
        dial(QString::fromLatin1(c.number));
        // Read straight after the click with no wait: without a lookup, the destination is known
        // at once.
        EXPECT_EQ(main->callPage()->destinationText(), c.destination) << c.number;
        EXPECT_TRUE(service.requests(QStringLiteral("/vantor/destination_rate")).isEmpty()) << c.number;
        // The busy peer has to end this call before the next number is dialled, as a dial needs a
        // free line.
        ASSERT_TRUE(waitFor([&] { return !fixture->state().call.bLineBusy; }, 10000));
    }

    // Made just before the empty dial, because the notice is a box that waits for someone to close
    // it.
    MessageAnswerer answers;
    dial(QString());
    EXPECT_EQ(answers.texts, QStringList{QStringLiteral("Please enter a number to dial.")});
    // The empty number is turned down before the line is taken, so there is nothing to give back.
    EXPECT_FALSE(fixture->state().call.bLineBusy);
}

// The field checks typed characters, but editing keys also carry a text. This separates keys that
// must act from characters that must be refused. No call is placed, so no peer is needed.
TEST_F(CallPageTest, DeleteAndTabEditTheNumberWhileOtherKeysKeepTheNotice)
{
    QLineEdit *field = main->callPage()->numberField();
    field->setText(QStringLiteral("12345"));
    // The cursor stands between 2 and 3, so Delete takes the 3 and leaves 1245.
    field->setCursorPosition(2);
    MessageAnswerer answers;
    // Builds the key event by hand, so the text can be what the window system would give.
    // sendEvent handles it before returning, notice included.
    const auto press = [&](int key, const QString &text) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(field, &event);
    };
    // X11 gives Delete the text 0x7F and Tab a tab: neither is a typed character.
    press(Qt::Key_Delete, QString(QChar(0x7F)));
    EXPECT_EQ(field->text(), u"1245");
    press(Qt::Key_Tab, QStringLiteral("\t"));
    EXPECT_EQ(field->text(), u"1245");
    EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join(u'|').toStdString();

    // 0x16 is the character that Ctrl+V produces. It is sent without the modifier, so it is an
    // unwanted character here and not the paste shortcut. The int casts give the pairs one common
    // type for the list.
    for (const auto &[key, text] : {std::pair{int(Qt::Key_Plus), QStringLiteral("+")},
                                    std::pair{int(Qt::Key_Space), QStringLiteral(" ")},
                                    std::pair{int(Qt::Key_V), QString(QChar(0x16))}})
    {
        answers.texts.clear();
        press(key, text);
        // One notice per key: the list was cleared just before, so a second box for the same key
        // would show too.
        EXPECT_EQ(answers.texts, QStringList{QStringLiteral("Numbers 0 to 9 only, please!")}) << key;
        EXPECT_EQ(field->text(), u"1245") << key;
    }
}

// Pasted text does not come as key presses, so the check on typed keys cannot stop it. These cases
// cover the field's own paste and insert.
TEST_F(CallPageTest, APasteByTheMenuOrTheSelectionTakesANumberOnly)
{
    QLineEdit *field = main->callPage()->numberField();
    field->setText(QStringLiteral("12"));
    // The field is not reset between rows, so each result builds on the last: 12, 12, then 1234*#.
    // The first paste is refused as a whole; keeping just its digits would give 12442079460000.
    // The second starts with U+202E, an invisible character that reverses the text after it.
    const struct
    {
        const char *pasted;
        const char *after;
    } cases[] = {
        {"abc +44 (20) 7946-0000", "12"},
        {"\u202e99", "12"},
        {"34*#", "1234*#"},
    };
    for (const auto &c : cases)
    {
        // The field's menu pastes the clipboard; the middle button inserts the selection.
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
        // Puts the cursor at the end with nothing selected, so an accepted paste is appended
        // instead of replacing something.
        field->end(false);
        field->paste();
        EXPECT_EQ(field->text(), QString::fromLatin1(c.after)) << c.pasted;
    }
    // One space is enough to refuse the whole insert, although both digits would be allowed by
    // themselves.
    field->insert(QStringLiteral("1 2"));
    EXPECT_EQ(field->text(), u"1234*#");
}

// Each event sent under the notice would do something visible if it got through: Return would dial
// 4420, the letter would raise a second notice, and the click would open the History tab. The
// checks at the end look for each of these.
TEST_F(CallPageTest, KeysAndClicksThatReachTheWindowUnderANoticeDoNothing)
{
    auto callee = peer(QStringLiteral("uas_answer.xml"));
    registeredWith(callee->address());
    QLineEdit *field = main->callPage()->numberField();
    field->setText(QStringLiteral("4420"));
    // The tabs are labels named by their number. The assert matters because reachWindow uses the
    // pointer without checking it.
    QWidget *historyTab = main->findChild<QWidget *>(QStringLiteral("lblTab%1").arg(MainWindow::historyTab));
    ASSERT_NE(historyTab, nullptr);
    MessageAnswerer answers;
    // What typing on fast, or a click, sends the window before the box has
    // the focus: the window system still delivers it to the window. Sent in
    // a turn of its own, not inside the answerer's timer.
    const auto reachWindow = [&] {
        // Sent to the window as well as to the field, since either of them may handle keys.
        for (QWidget *target : {static_cast<QWidget *>(main), static_cast<QWidget *>(field)})
        {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QCoreApplication::sendEvent(target, &enter);
            QKeyEvent letter(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
            QCoreApplication::sendEvent(target, &letter);
        }
        // The middle of the tab in its own coordinates; the event also needs the same point on the
        // screen. The release is sent without a press before it.
        const QPointF inside(historyTab->width() / 2.0, historyTab->height() / 2.0);
        QMouseEvent release(QEvent::MouseButtonRelease, inside, historyTab->mapToGlobal(inside), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(historyTab, &release);
    };
    bool sent = false;
    answers.seen = [&](QWidget *) {
        // exchange returns the old value, so the events are sent for the first box seen. A second
        // notice would otherwise send them again.
        if (!std::exchange(sent, true))
            QTimer::singleShot(0, main, reachWindow);
    };
    // The letter raises the notice that everything here depends on. The box is answered while this
    // event is still being handled, so the checks can follow directly.
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(field, &letter);

    // A single entry: the b sent under the box did not raise another notice.
    EXPECT_EQ(answers.texts, QStringList{QStringLiteral("Numbers 0 to 9 only, please!")});
    EXPECT_FALSE(fixture->state().call.bLineBusy);
    EXPECT_EQ(main->currentTab(), 0);
    EXPECT_TRUE(callee->received(QStringLiteral("INVITE ")).isEmpty());
    // The notice has closed and left the window usable.
    EXPECT_TRUE(main->isEnabled());
}

// Dial and Hang up take each other's place when a call starts or ends, so the second half of a
// double-click lands on the other button. It must not undo what the first half did.
TEST_F(CallPageTest, TheSecondClickOfADoubleClickOnDialOrHangUpIsNoPress)
{
    auto callee = peer(QStringLiteral("uas_answer.xml"), {{QStringLiteral("ring_ms"), QStringLiteral("100")}});
    registeredWith(callee->address());
    main->callPage()->numberField()->setText(QStringLiteral("4420"));
    // What a widget gets of a double-click: press, release, double-click, release.
    const auto doubleClick = [](QPushButton *first, QPushButton *second) {
        // One point serves both widgets, as the second button stands where the first one was.
        const QPointF inside(first->width() / 2.0, first->height() / 2.0);
        // held is the state of the buttons after the event: Left while it is down, none once it is
        // released.
        const auto send = [&](QWidget *to, QEvent::Type type, Qt::MouseButtons held) {
            QMouseEvent event(type, inside, to->mapToGlobal(inside), Qt::LeftButton, held, Qt::NoModifier);
            QCoreApplication::sendEvent(to, &event);
        };
        send(first, QEvent::MouseButtonPress, Qt::LeftButton);
        send(first, QEvent::MouseButtonRelease, Qt::NoButton);
        // By default a Qt widget treats a double-click like another press, so with the release
        // after it this would count as a full click on the second button.
        send(second, QEvent::MouseButtonDblClick, Qt::LeftButton);
        send(second, QEvent::MouseButtonRelease, Qt::NoButton);
    };
    // If the second click counted, it would hang up before the 100 ms of ringing were over and the
    // wait below would run out.
    doubleClick(main->callPage()->dialButton(), main->callPage()->hangupButton());
    ASSERT_TRUE(waitFor([&] { return fixture->state().call.bConnected; }, 10000));
    EXPECT_TRUE(fixture->state().call.bLineBusy);

    // The other way round: here a counted second click would dial the number again, seen as a busy
    // line or a second INVITE.
    doubleClick(main->callPage()->hangupButton(), main->callPage()->dialButton());
    ASSERT_TRUE(waitFor([&] { return !fixture->state().call.bCallActive; }, 5000));
    EXPECT_FALSE(fixture->state().call.bLineBusy);
    EXPECT_EQ(callee->countReceived(QStringLiteral("INVITE ")), 1);
}

TEST_F(CallPageTest, PadKeyInACallPlacedHereSendsItsEvent)
{
    const int rtpPort = TelephonyHarness::freeUdpPort(true);
    // Opened before the callee announces this port, so it is there when the engine sends its first
    // packet.
    RtpListener far(rtpPort);
    auto callee = answeringPeer(rtpPort, 100);
    dial(QStringLiteral("4420"));
    ASSERT_TRUE(waitFor([&] { return fixture->state().call.bConnected; }, 10000));
    // The payload type for key events is agreed per call, so it is read from the engine's own
    // offer in the INVITE. value(0) gives an empty text if no INVITE was logged, where first()
    // would be invalid.
    far.eventPayloadType = RtpListener::eventPayloadTypeIn(callee->received(QStringLiteral("INVITE ")).value(0));
    // Lets the audio stream get going before the key is pressed. The result is not asserted; if no
    // event arrives, the message below prints the packet count, which tells missing audio from a
    // missing event.
    waitFor([&] {
        far.poll();
        return far.packets > 5;
    }, 3000);
    // Compared with what was there before, because during a call the key is also added to the
    // field, after the dialled number.
    const QString before = main->callPage()->numberField()->text();
    main->callPage()->padKey(u'5')->click();
    EXPECT_EQ(main->callPage()->numberField()->text(), before + u'5');
    // The socket is read in each try, so the condition sees packets that arrived since the one
    // before.
    EXPECT_TRUE(waitFor([&] {
        far.poll();
        return far.events.contains(5);
    }, 3000)) << far.packets << " RTP packets, no event";
    main->callPage()->hangupButton()->click();
    ASSERT_TRUE(waitFor([&] { return !fixture->state().call.bCallActive; }, 5000));
}

TEST_F(CallPageTest, SecondIncomingCallWhileDiallingIsRefused)
{
    // The callee rings for longer than any run of this test takes: with 5 s it
    // answered (and later hung up) on a machine slowed by a parallel run, and
    // the call was no longer ringing when the status was read.
    auto callee = peer(QStringLiteral("uas_answer.xml"), {{QStringLiteral("ring_ms"), QStringLiteral("60000")},
                                                          {QStringLiteral("rtp_port"), QString::number(TelephonyHarness::freeUdpPort(true))}});
    registeredWith(callee->address());
    // The second caller offers PCMU only: the engine must take it to get as far as ringing.
    fixture->state().config.sCodec = QStringLiteral("g729 pcmu");
    dial(QStringLiteral("4420"));
    // The second call has to come while this one rings. Ringing is the state that is read again
    // afterwards to show it was left alone.
    ASSERT_TRUE(waitFor([&] { return main->callPage()->statusText() == u"Ringing"; }, 5000));
    // A caller is aimed at the engine's own SIP port, where the phone listens.
    auto caller = peer(QStringLiteral("uac_incoming_rejected.xml"), {},
                       QStringLiteral("127.0.0.1:%1").arg(fixture->state().settings.ClientPort));
    // The caller ends by itself once its scenario has run through, so waiting for the process also
    // waits for the refusal.
    EXPECT_TRUE(waitFor([&] { return !caller->isRunning(); }, 10000));
    // sipp ends with 0 when its call went as the scenario describes. Both logs are printed because
    // either may hold the reason if it did not.
    EXPECT_EQ(caller->exitCode(), 0) << caller->errors().toStdString() << caller->messages().toStdString();
    EXPECT_EQ(caller->countReceived(QStringLiteral("SIP/2.0 403")), 1);
    // Refused without asking: no window was opened over the call being dialled.
    EXPECT_EQ(main->callPage()->incomingCallWindow(), nullptr);
    EXPECT_TRUE(fixture->state().call.bLineBusy);
    EXPECT_EQ(main->callPage()->statusText(), u"Ringing");
    main->callPage()->hangupButton()->click();
    ASSERT_TRUE(waitFor([&] { return !fixture->state().call.bCallActive; }, 5000));
}

// Three calls one after another: accepted, left unanswered, and refused while the main window is
// disabled. The timer plays the person, and acceptIt and stopping the timer decide what that
// person does.
TEST_F(CallPageTest, IncomingCallAcceptedAndRefused)
{
    // Nothing needs to answer at this address. The calls come in, so the engine just has to be set
    // up and listening.
    registeredWith(QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort()));
    const QString here = QStringLiteral("127.0.0.1:%1").arg(fixture->state().settings.ClientPort);
    // The window is modal: the user's answer comes from inside its wait.
    bool acceptIt = true;
    QString shownCaller;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        IncomingCallWindow *window = main->callPage()->incomingCallWindow();
        if (!window || !window->isVisible())
            return;
        // Taken before the window is answered, since the window goes away with the answer.
        shownCaller = window->callerText();
        // Answerable even while the main window is disabled (the audio wizard is open).
        EXPECT_TRUE(window->isEnabled());
        // Centred on the screen.
        const QPoint offCentre = window->geometry().center() - window->screen()->availableGeometry().center();
        EXPECT_LE(offCentre.manhattanLength(), 2);
        if (acceptIt)
            window->accept();
        else
            window->reject();
    });
    // Looks for the window every 50 ms, also while the window is waiting, because its wait runs
    // the event loop.
    user.start(50);
    {
        const int rtpPort = TelephonyHarness::freeUdpPort(true);
        RtpListener far(rtpPort);
        // The caller talks for 1.5 s and then hangs up. The checks on the connected call have to
        // fit in that time, the 500 ms of listening included.
        auto caller = peer(QStringLiteral("uac_incoming_answered.xml"),
                           {{QStringLiteral("talk_ms"), QStringLiteral("1500")}, {QStringLiteral("rtp_port"), QString::number(rtpPort)}},
                           here);
        ASSERT_TRUE(waitFor([&] { return fixture->state().call.bConnected; }, 10000));
        // A pad key in a call that rang here sends no tone into it.
        main->callPage()->padKey(u'7')->click();
        // The condition is never true, so this listens for the full 500 ms and reads the packets
        // as they come.
        waitFor([&] {
            far.poll();
            return false;
        }, 500);
        EXPECT_GT(far.packets, 0);
        EXPECT_TRUE(far.events.isEmpty());
        // The space at the end belongs to the text as the page builds it, here and in the status
        // below.
        EXPECT_EQ(shownCaller, u"Incoming Call From Alice Example ");
        EXPECT_EQ(main->callPage()->statusText(), u"Connected to: Alice Example ");
        EXPECT_EQ(main->callPage()->destinationText(), u"Incoming Call");
        EXPECT_EQ(main->callPage()->rateText(), u"Rate Per Minute: N/A");
        // Nobody presses Hang up in this part: the end comes from the caller, and the phone has to
        // notice it.
        ASSERT_TRUE(waitFor([&] { return !fixture->state().call.bCallActive; }, 5000));
        // The exit code has a meaning only once the process has ended.
        EXPECT_TRUE(waitFor([&] { return !caller->isRunning(); }, 5000));
        EXPECT_EQ(caller->exitCode(), 0) << caller->errors().toStdString();
    }
    // From here on the timer refuses calls. The remembered name is cleared with it, because the
    // last part takes a name as the sign that its own window was seen.
    acceptIt = false;
    shownCaller.clear();
    {
        // Nobody answers: refused as missed after 15 s.
        user.stop();
        // Must be in place before the call, since the missed call is looked for in the daily log
        // further down.
        fixture->state().settings.Debug = QStringLiteral("1");
        fixture->state().log.WriteLogMarker(QStringLiteral("missed-call check"));
        auto caller = peer(QStringLiteral("uac_incoming_rejected.xml"), {}, here);
        // 25 s leaves 10 s beyond the 15 s limit for a slow machine.
        ASSERT_TRUE(waitFor([&] { return !caller->isRunning(); }, 25000));
        EXPECT_EQ(caller->exitCode(), 0) << caller->errors().toStdString();
        QFile log(fixture->state().log.folder() + u'/' + fixture->state().log.dailyFileName());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains(":Missed Call From - Alice Example \n"));
        EXPECT_TRUE(waitFor([&] { return !fixture->state().call.bLineBusy; }, 5000));
        // The person is back for the last call, and now refuses.
        user.start(50);
    }
    {
        // Disabled as it is while the audio wizard is open. The timer's check that the window is
        // enabled is what this part is for.
        main->setEnabled(false);
        auto caller = peer(QStringLiteral("uac_incoming_rejected.xml"), {}, here);
        // Both conditions are needed: the line is still free before the call has rung, so a free
        // line alone would end the wait too early. The name shows that the window was there.
        ASSERT_TRUE(waitFor([&] { return !shownCaller.isEmpty() && !fixture->state().call.bLineBusy; }, 10000));
        main->setEnabled(true);
        EXPECT_TRUE(waitFor([&] { return !caller->isRunning(); }, 5000));
        EXPECT_EQ(caller->exitCode(), 0) << caller->errors().toStdString();
        EXPECT_EQ(caller->countReceived(QStringLiteral("SIP/2.0 403")), 1);
    }
}

// A window that waits for an answer could hold up the engine as well. Here a second caller has to
// be answered, and a CANCEL handled, while that window is open and nobody touches it.
TEST_F(CallPageTest, TheWindowOfACallRingingHereStopsNothing)
{
    registeredWith(QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort()));
    const QString here = QStringLiteral("127.0.0.1:%1").arg(fixture->state().settings.ClientPort);
    // Rings for 2.5 s and then gives up, so the second call has to be made and refused within that
    // time.
    auto first = peer(QStringLiteral("uac_incoming_cancel.xml"), {{QStringLiteral("ring_ms"), QStringLiteral("2500")}}, here);
    ASSERT_TRUE(waitFor([&] { return main->callPage()->incomingCallWindow() && main->callPage()->incomingCallWindow()->isVisible(); }, 5000));

    // Another caller while the window is open is answered at once: the line is busy.
    auto second = peer(QStringLiteral("uac_incoming_rejected.xml"), {{QStringLiteral("display"), QStringLiteral("Bob")}}, here);
    ASSERT_TRUE(waitFor([&] { return !second->isRunning(); }, 5000));
    EXPECT_EQ(second->exitCode(), 0) << second->errors().toStdString();
    // Both times come from the same peer's log, so the difference is the delay in milliseconds as
    // that caller saw it.
    const QList<double> secondInvite = second->sentTimes(QStringLiteral("INVITE "));
    const QList<double> secondAnswer = second->receivedTimes(QStringLiteral("SIP/2.0 403"));
    // first() must not be called on an empty list, so these two have to end the test and not just
    // note a failure.
    ASSERT_FALSE(secondInvite.isEmpty());
    ASSERT_FALSE(secondAnswer.isEmpty());
    // Much shorter than the first caller's ringing: an answer held back until the window closed
    // would come too late.
    EXPECT_LT(secondAnswer.first() - secondInvite.first(), 1000);

    // The first caller gives up: CANCEL answered, the INVITE ended with 487, the window gone.
    ASSERT_TRUE(waitFor([&] { return !first->isRunning(); }, 10000));
    // Read after the process has ended, when its log holds all the messages used below.
    EXPECT_EQ(first->exitCode(), 0) << first->errors().toStdString();
    const QList<double> cancel = first->sentTimes(QStringLiteral("CANCEL "));
    // SIP answers a cancelled call twice: 200 for the CANCEL itself and 487 for the INVITE it
    // ends. Both are timed from the CANCEL, since a caller repeats its request when answers are
    // slow.
    const QList<double> cancelOk = first->receivedTimes(QStringLiteral("SIP/2.0 200"));
    const QList<double> terminated = first->receivedTimes(QStringLiteral("SIP/2.0 487"));
    ASSERT_FALSE(cancel.isEmpty());
    ASSERT_FALSE(cancelOk.isEmpty());
    ASSERT_FALSE(terminated.isEmpty());
    EXPECT_LT(cancelOk.first() - cancel.first(), 1000);
    EXPECT_LT(terminated.first() - cancel.first(), 1000);
    // The window closes on its own, with no timer in this test to answer it.
    EXPECT_TRUE(waitFor([&] { return main->callPage()->incomingCallWindow() == nullptr; }, 2000));
    // Names the caller who gave up, not Bob, who was refused in between.
    EXPECT_EQ(main->callPage()->statusText(), u"Missed call from Alice Example ");
    EXPECT_FALSE(fixture->state().call.bLineBusy);
}

// The rate lookup after the INVITE is awaited: the call connects, its media
// flows and Escape hangs it up while the rate server still thinks.
TEST_F(CallPageTest, ASlowRateServerHoldsNeitherTheCallNorTheHangUp)
{
    const int rtpPort = TelephonyHarness::freeUdpPort(true);
    // Sends the audio back, so the engine also has packets to receive. A listener alone would show
    // one direction.
    RtpEchoPeer far(rtpPort);
    auto callee = answeringPeer(rtpPort, 500);
    // At 6 s the rate comes later than all limits below: 1 s for the dial to return and 4 s to be
    // connected. A call that waited for the rate would miss them.
    service.script(QStringLiteral("A"), FakeOperator::ratePath,
                   FakeOperator::behaviour(QStringLiteral("delay"), {{QStringLiteral("seconds"), 6}}));

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    dial(QStringLiteral("442071234567"));
    // Measured around the click alone, as a lookup waited for inside it would freeze the whole
    // window.
    EXPECT_LT(QDateTime::currentMSecsSinceEpoch() - before, 1000) << "the dial waited for the rate";
    ASSERT_TRUE(waitFor([&] { return main->callPage()->statusText().startsWith(u"Connected to: "); }, 4000))
        << main->callPage()->statusText().toStdString();
    EXPECT_LT(QDateTime::currentMSecsSinceEpoch() - before, 4000) << "Connected shown only after the rate";

    // The person gives up 1.5 s after the dial, with the rate still on its way.
    waitFor([] { return false; }, int(before + 1500 - QDateTime::currentMSecsSinceEpoch()));
    // Read before Escape is sent, while the call is still up, so the count is certain to belong to
    // the conversation.
    const quint64 received = engine->receivedAudioPackets();
    const qint64 hangUpAt = QDateTime::currentMSecsSinceEpoch();
    // Sent to the number field with the text that the key really carries, so it takes the path of
    // a typed key and not that of the button.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
    QCoreApplication::sendEvent(main->callPage()->numberField(), &escape);
    ASSERT_TRUE(waitFor([&] { return callee->countReceived(QStringLiteral("BYE ")) > 0; }, 3000));
    // The peer's log and hangUpAt are both in milliseconds since the epoch, so they can be
    // subtracted directly.
    EXPECT_LT(callee->receivedTimes(QStringLiteral("BYE ")).first() - double(hangUpAt), 1000);
    ASSERT_TRUE(waitFor([&] { return !fixture->state().call.bCallActive; }, 3000));
    // "Disconnected", with ". Getting last call data" once the clock counted a second.
    EXPECT_TRUE(main->callPage()->statusText().startsWith(u"Disconnected")) << main->callPage()->statusText().toStdString();
    EXPECT_TRUE(main->callPage()->dialButton()->isVisible());

    // Media flowed both ways until the hang-up.
    qsizetype sentDuring = 0;
    // Packets that arrived after the hang-up are left out, so late audio cannot make up for a
    // silent call.
    for (qint64 arrival : far.arrivals())
        sentDuring += arrival < hangUpAt ? 1 : 0;
    // With 500 ms of ringing and the hang-up at 1.5 s, about 1 s of talk remains. At the usual 20
    // ms a packet that is some 50 packets, and half of them is enough here.
    EXPECT_GT(sentDuring, 25);
    EXPECT_GT(received, 25u);

    // The rate that comes after the call is kept for the next one, not shown on a panel.
    ASSERT_TRUE(waitFor([&] { return fixture->state().rate.sDestination == u"United Kingdom"; }, 8000))
        << fixture->state().rate.sDestination.toStdString();
    // By now the call is over. The late rate has reached the state, as waited for above, but the
    // panel must not show a country for it.
    EXPECT_FALSE(main->callPage()->destinationText().contains(u"United Kingdom"));
}

// An incoming call while the History page waits for a slow server rings and
// is answered; the page fills when its answer comes.
TEST_F(CallPageTest, ACallComingInWhileTheHistoryLoadsRingsAndIsAnswered)
{
    registeredWith(QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort()));
    const QString here = QStringLiteral("127.0.0.1:%1").arg(fixture->state().settings.ClientPort);
    // Holds the history back for 5 s, time enough for the call to ring and connect first.
    service.script(QStringLiteral("A"), QStringLiteral("/vantor/call_history"),
                   FakeOperator::behaviour(QStringLiteral("delay"), {{QStringLiteral("seconds"), 5}}));
    HistoryPage *history = main->historyPage();
    history->loadCalls();
    // loadCalls has returned with its answer still to come. Without this check the test could pass
    // on a page that had already finished.
    ASSERT_TRUE(history->loading());

    QTimer user;
    // Accepts as soon as the window shows. The window can only come up if the event loop keeps
    // running during the load.
    QObject::connect(&user, &QTimer::timeout, [&] {
        IncomingCallWindow *window = main->callPage()->incomingCallWindow();
        if (window && window->isVisible())
            window->accept();
    });
    user.start(50);
    const int rtpPort = TelephonyHarness::freeUdpPort(true);
    RtpListener far(rtpPort);
    auto caller = peer(QStringLiteral("uac_incoming_answered.xml"),
                       {{QStringLiteral("talk_ms"), QStringLiteral("1000")}, {QStringLiteral("rtp_port"), QString::number(rtpPort)}},
                       here);
    ASSERT_TRUE(waitFor([&] { return fixture->state().call.bConnected; }, 10000));
    // The order is the point: connected while the page was still waiting. An engine held up by the
    // load would connect after it.
    EXPECT_TRUE(history->loading()) << "connected only after the history came";
    ASSERT_TRUE(waitFor([&] { return !caller->isRunning(); }, 10000));
    EXPECT_EQ(caller->exitCode(), 0) << caller->errors().toStdString();
    // The load was not lost to the call either: its answer still arrives and ends the waiting.
    ASSERT_TRUE(waitFor([&] { return !history->loading(); }, 10000));
    // The History tab is not the one in front, so isVisible would be false whatever the button's
    // state. isVisibleTo asks whether it would show within the page.
    EXPECT_TRUE(history->refreshButton()->isVisibleTo(history));
}

TEST_F(CallPageTest, DigitsTypedQuicklyInACallAllReachTheFarSideInOrder)
{
    const int rtpPort = TelephonyHarness::freeUdpPort(true);
    RtpListener far(rtpPort);
    auto callee = answeringPeer(rtpPort, 100);
    dial(QStringLiteral("4420"));
    ASSERT_TRUE(waitFor([&] { return fixture->state().call.bConnected; }, 10000));
    far.eventPayloadType = RtpListener::eventPayloadTypeIn(callee->received(QStringLiteral("INVITE ")).value(0));

    // Contains 22 and 99, so a repeat taken for the same key press would be missing from the
    // sequence.
    const QString digits = QStringLiteral("1220399485");
    main->callPage()->numberField()->setFocus();
    for (QChar digit : digits)
    {
        // The key codes of the digits equal their characters in Qt, Key_0 being 0x30, so no table
        // is needed.
        const int key = digit.unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(digit));
        QCoreApplication::sendEvent(main->callPage()->numberField(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(digit));
        QCoreApplication::sendEvent(main->callPage()->numberField(), &release);
        // Waits the whole 60 ms, reading packets meanwhile. Ten digits are typed in about 0.6 s,
        // so the engine may get a digit before it has finished sending the one before.
        waitFor([&] {
            far.poll();
            return false;
        }, 60);
    }
    // The dialled number stays in the field and the digits are added behind it, none dropped or
    // swapped.
    EXPECT_EQ(main->callPage()->numberField()->text(), QStringLiteral("4420") + digits);
    QList<int> expected;
    for (QChar digit : digits)
        expected << digit.digitValue();
    // Waits for at least the expected number of events, not exactly that many. The comparison that
    // follows then also catches a digit sent twice.
    EXPECT_TRUE(waitFor([&] {
        far.poll();
        return far.eventSequence.size() >= expected.size();
    }, 5000));
    EXPECT_EQ(far.eventSequence, expected);
    main->callPage()->hangupButton()->click();
    ASSERT_TRUE(waitFor([&] { return !fixture->state().call.bCallActive; }, 5000));
}

// The name comes from the far side and may hold anything. Four odd names must ring and be shown as
// plain text within the label, two must be turned away, and an ordinary one must still ring at the
// end. The raw caller is used because the bytes have to go out exactly as written.
TEST_F(CallPageTest, AnyCallerIdIsShownAsPlainTextAndSurvived)
{
    registeredWith(QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort()));
    const int here = fixture->state().settings.ClientPort;
    const struct
    {
        const char *label;
        // Bytes and not a QString, because a conversion would already replace the invalid UTF-8
        // that one case is about.
        QByteArray display;
        const char *shownPart; // what the window must show of it, as text
    } callers[] = {
        {"1,900 characters, near the longest line the SIP guard lets through", QByteArray(1900, 'A'),
         "Incoming Call From AAAAAAAAAA"},
        {"1,100 characters, the length that broke the engine", QByteArray(1100, 'B'), "Incoming Call From BBBBBBBBBB"},
        {"markup", "<b>Boss</b> <img src=x> &amp; <a href='http://x'>link</a>", "Incoming Call From <b>Boss</b>"},
        {"invalid UTF-8", "Caller \xff\xfe\xc3( \xed\xa0\x80 end", "Incoming Call From Caller "},
    };
    // Counts on through both loops, so each call has an id of its own: hostile1 to hostile4, then
    // turned-away5 and turned-away6.
    int number = 0;
    for (const auto &c : callers)
    {
        RawSipCaller caller;
        caller.invite(here, c.display, "hostile" + QByteArray::number(++number));
        IncomingCallWindow *window = nullptr;
        // Also stops at a final answer, so a refused call is reported at once with its code
        // instead of after the full 5 s.
        waitFor([&] {
            window = main->callPage()->incomingCallWindow();
            return (window && window->isVisible()) || caller.finalAnswer() != 0;
        }, 5000);
        // The engine takes every one of them, and so does the window.
        ASSERT_TRUE(window && window->isVisible()) << c.label << ", answered " << caller.finalAnswer();
        {
            const QString shown = window->callerText();
            auto *label = window->findChild<QLabel *>(QStringLiteral("lblIncomingCall"));
            ASSERT_NE(label, nullptr);
            // Under Qt's automatic format a text like "<b>Boss</b>" would be taken for markup and
            // drawn bold, with the tags gone.
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << c.label;
            // Just the beginning is compared, since a long name is cut to fit the label.
            EXPECT_TRUE(shown.startsWith(QString::fromLatin1(c.shownPart))) << c.label << ": " << shown.toStdString();
            EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width()) << c.label;
            // Control characters would not be seen in a failed comparison, so each character's
            // category is checked instead.
            for (QChar ch : shown)
                EXPECT_NE(ch.category(), QChar::Other_Control) << c.label;
            window->reject();
        }
        // Refusing in the window has to reach the caller as a final error answer, so the call does
        // not go on ringing at the far end.
        EXPECT_TRUE(waitFor([&] { return caller.finalAnswer() >= 400; }, 5000)) << c.label;
        // The next caller would be refused as busy if it came before the line is free.
        EXPECT_TRUE(waitFor([&] { return !fixture->state().call.bLineBusy; }, 5000)) << c.label;
    }
    // A caller name beyond any line the phone takes, or with control bytes
    // (no valid SIP carries them bare), is turned away before the engine: no
    // ring, no answer, and the line stays free.
    for (const QByteArray &display : {QByteArray(10000, 'A'), QByteArray("Line\x01\x1b[31mRed\x7f\x08 end")})
    {
        RawSipCaller caller;
        caller.invite(here, display, "turned-away" + QByteArray::number(++number));
        // True on a window or on an answer, and both are wrong here. As nothing is expected, the
        // wait runs its full length, hence just 1 s.
        const bool rang = waitFor([&] {
            IncomingCallWindow *window = main->callPage()->incomingCallWindow();
            return (window && window->isVisible()) || caller.finalAnswer() != 0;
        }, 1000);
        EXPECT_FALSE(rang) << display.left(20).toStdString() << ": answered " << caller.finalAnswer();
        EXPECT_FALSE(fixture->state().call.bLineBusy);
    }
    // And a caller of the usual kind rings as before.
    auto usual = peer(QStringLiteral("uac_incoming_rejected.xml"), {}, QStringLiteral("127.0.0.1:%1").arg(here));
    // Shows that the phone still takes calls after the six before, with the name whole and no
    // leftovers from them.
    ASSERT_TRUE(waitFor([&] { return main->callPage()->incomingCallWindow() && main->callPage()->incomingCallWindow()->isVisible(); }, 5000));
    EXPECT_EQ(main->callPage()->incomingCallWindow()->callerText(), u"Incoming Call From Alice Example ");
    main->callPage()->incomingCallWindow()->reject();
    // The scenario expects to be refused, so it runs to its end after the reject and exits with 0.
    EXPECT_TRUE(waitFor([&] { return !usual->isRunning(); }, 5000));
    EXPECT_EQ(usual->exitCode(), 0) << usual->errors().toStdString();
}
