// The program on a desktop of its own (Xvfb, a private session bus): an
// incoming call reaches a person who is elsewhere through the desktop's
// notification service, the incoming window answers the keyboard, the window
// manager's close asks first, and the tray icon follows a tray that comes and
// goes. Real engine, sipp callers, a real X tray (trayer).
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWindow>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "core/foundation/secret_store.h"
#include "core/telephony/telephony.h"
#include "gui/incoming_call/incoming_call_window.h"
#include "gui/main_window/main_window.h"
#include "gui/main_window/tray_icon.h"
#include "gui/pages/call_page.h"
#include "gui/startup/login_form.h"
#include "support/message_answerer.h"
#include "support/program_on_operator.h"
#include "support/registered_engine.h"
#include "support/sipp_peer.h"
#include "support/telephony_harness.h"
#include "test_support.h"

// A notification service as a desktop has one, on its own bus connection:
// it notes what it was asked and presses buttons as a person would.
class NotificationServer final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One Notify call as it arrived: replaces is what the sender asked for and id is what it was
    // told, so an update of an earlier notice has the same number in both.
    struct Shown
    {
        uint id;
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
        int urgency;
        int timeout;
    };

    // The connection has a name of its own instead of being Qt's shared session bus, so what the
    // program sends really crosses the bus to reach this object. Being a plain member of the test
    // class, it is built before SetUp runs and the service is already there when the program
    // starts.
    NotificationServer()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notification-server")))
    {
        // The object is exported before the service name is claimed, so whoever sees the name
        // appear already finds something behind it. Exporting the slots is what makes the three
        // public slots callable from outside.
        m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots);
        m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    // Qt keeps a named connection in its own table, where it outlives m_bus. Without this the next
    // test's connectToBus would be handed the old connection under the same name.
    ~NotificationServer() override { QDBusConnection::disconnectFromBus(QStringLiteral("notification-server")); }

    bool connected() const { return m_bus.isConnected(); }

    // Sends the signal a desktop sends when a notice's button is used. The id is not compared with
    // what is shown or closed, which lets a test press a button of a notice that has already gone.
    void press(uint id, const QString &key)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << key;
        m_bus.send(signal);
    }

    QList<Shown> shown;
    QList<uint> closed;

public slots:
    // The "actions" entry tells a client that buttons can be offered, and "body-markup" that the
    // body is read as markup.
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")}; }

    // Arguments come in the order of the desktop notification standard, as D-Bus matches a call to
    // a slot by its signature. The two unnamed ones are the application's name and its icon.
    uint Notify(const QString &, uint replaces, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        // A replaced notice keeps its number and a new one takes the next, starting at 1 because 0
        // means "replaces nothing". A first call with 0 gets 1; a second with replaces 1 gets 1
        // again and leaves m_lastId alone.
        const uint id = replaces != 0 ? replaces : ++m_lastId;
        // The urgency travels in the hints, not as an argument of its own. A missing hint reads as
        // 0, the standard's low urgency, so it cannot pass for the 2 that a ringing call is
        // expected to have.
        shown << Shown{id, replaces, summary, body, actions, hints.value(QStringLiteral("urgency")).toInt(), timeout};
        return id;
    }

    // Only noted: the entry stays in shown, and no signal about the closing goes back to the
    // sender.
    void CloseNotification(uint id) { closed << id; }

private:
    QDBusConnection m_bus;
    uint m_lastId = 0;
};

namespace
{
    // Refuses every write and finds nothing on reading, so the program starts without a remembered
    // secret and the tests do not touch a key store of the session.
    class NoSecrets final : public SecretStore
    {
    public:
        bool writeSecret(const QString &, const QString &) override { return false; }
        std::optional<QString> readSecret(const QString &) override { return std::nullopt; }
        void deleteSecret(const QString &) override {}
    };

    // A box shown, or one on its way out that still holds the input.
    bool aBoxIsOpen()
    {
        for (QWidget *window : QApplication::topLevelWidgets())
        {
            if (window->objectName() == u"frmMessageBox" && window->isVisible())
                return true;
        }
        // A modal widget counts whatever its name, so this also waits for boxes of other kinds.
        return QApplication::activeModalWidget() != nullptr;
    }

    // What a window manager sends when its close button or Alt+F4 is used.
    void closeAsTheWindowManagerDoes(QWidget &window)
    {
        // A null name means the display in DISPLAY, the one the program is on. The separate
        // connection makes the message come in from the X server as another client's would,
        // instead of through Qt's own event queue.
        xcb_connection_t *x = xcb_connect(nullptr, nullptr);
        // Atoms are numbers the X server gives out at run time, so they have to be asked for by
        // name. A failed request gives XCB_ATOM_NONE, and the reply is freed here because xcb
        // leaves it to the caller.
        const auto atom = [x](const char *name) {
            xcb_intern_atom_reply_t *reply =
                xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(strlen(name)), name), nullptr);
            const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(reply);
            return value;
        };
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        // Format 32 says that the data is a row of 32-bit words: the first names the protocol and
        // the second carries the time, which is how a window's owner reads a WM_PROTOCOLS message.
        message.format = 32;
        // This number is an X window only while Qt runs on its xcb platform; on another platform
        // the message would have no valid target.
        message.window = xcb_window_t(window.winId());
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the X server hands the event to the client that created the
        // window, whatever events that client has selected.
        xcb_send_event(x, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        // A round trip: the server has taken the message before this connection goes.
        free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
        xcb_disconnect(x);
    }

    // Gives each test a started program with its login form put away, its main window shown and
    // its engine listening for callers. The program belongs to the base class and would outlive
    // notices, hence the explicit order in TearDown.
    class DesktopTest : public testing::Test, public ProgramOnOperator<LinphoneEngine>
    {
    protected:
        void SetUp() override
        {
            // A failed ASSERT leaves SetUp at once, with main still null if the window has not
            // been reached; TearDown tests main for that reason.
            ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run inside in_desktop_session.sh";
            ASSERT_TRUE(service.started()) << service.startError().toStdString();
            ASSERT_TRUE(notices.connected());
            freshState();
            fixture->reset(std::make_unique<NoSecrets>());
            // A fatal failure inside a helper returns only from the helper. The wrapper ends SetUp
            // as well, before the next line uses a program that did not start.
            ASSERT_NO_FATAL_FAILURE(startToLogin());
            main = program->mainWindow();
            program->loginForm()->hide();
            main->show();
            // The engine listening, as after a login.
            ProgramState &state = fixture->state();
            state.settings.Debug = QStringLiteral("1"); // the diagnostic log is written
            startEngineRegisteredWith(state, *engine, program->telephony()->pump,
                                      QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort()));
            // Where the callers will ring. The port is read from the state only once the engine
            // has been started.
            here = QStringLiteral("127.0.0.1:%1").arg(state.settings.ClientPort);
            // The second value is the step of the ring count in milliseconds. Tests that need a
            // ring to run out quickly, or not to run out at all, set their own before the call
            // comes in.
            incoming().setTimings(IncomingCall::ringIntervalMs, 1000);
        }

        // A test that closed the program through its windows has already set bExiting, so the exit
        // is not asked for a second time.
        void TearDown() override
        {
            if (main && !fixture->state().bExiting)
                main->exitNow();
            // Before the notification service goes.
            program.reset();
        }

        IncomingCall &incoming() { return program->telephony()->machine.incomingCall(); }
        // Gives null both when there is no window and when it is hidden. A call's end can change
        // the answer whenever events run, so tests ask again instead of keeping the pointer.
        IncomingCallWindow *ringingWindow() const
        {
            IncomingCallWindow *window = main->callPage()->incomingCallWindow();
            return window && window->isVisible() ? window : nullptr;
        }

        // Starts one sipp process that calls the engine with the given scenario. The start is
        // checked with EXPECT because ASSERT cannot be used in a function that returns a value;
        // the result is non-null even when the start failed.
        std::unique_ptr<SippPeer> caller(const QString &scenario, const QMap<QString, QString> &keys = {})
        {
            SippPeer::Options options;
            options.scenario = scenario;
            options.keys = keys;
            options.remote = here;
            auto sipp = std::make_unique<SippPeer>(options);
            QString error;
            EXPECT_TRUE(sipp->start(&error)) << error.toStdString();
            return sipp;
        }

        // The person is elsewhere: another program's window is in front.
        void lookAway()
        {
            main->showMinimized();
            // The window manager carries out the minimising in its own time. A call coming in
            // before that would find the window still attended and bring no notice.
            ASSERT_TRUE(waitFor([&] { return !main->isAttended(); }, 5000));
        }

        NotificationServer notices;
        MainWindow *main = nullptr;
        QString here;
    };
}

// Both buttons are tried on the same running program, so each round has to end with the caller
// gone and the line free. Whether the call was really answered or refused is judged from the
// caller's side, by its scenario.
TEST_F(DesktopTest, ACallWhileThePersonIsElsewhereIsAnsweredOrRefusedFromTheNotice)
{
    const struct
    {
        const char *press; // the notice's button
        const char *scenario;
        bool connects;
    } cases[] = {
        {"accept", "uac_incoming_answered.xml", true},
        {"reject", "uac_incoming_rejected.xml", false},
    };
    for (const auto &c : cases)
    {
        lookAway();
        notices.shown.clear();
        notices.closed.clear();
        auto sipp = caller(QString::fromLatin1(c.scenario), {{QStringLiteral("talk_ms"), QStringLiteral("500")}});
        ASSERT_TRUE(waitFor([&] { return !notices.shown.isEmpty(); }, 10000)) << c.press;
        // A copy, since a further Notify appends to the list and may move its entries.
        const NotificationServer::Shown ringing = notices.shown.first();
        EXPECT_EQ(ringing.summary, u"Incoming call");
        // The comparison is exact, the space at the end included.
        EXPECT_EQ(ringing.body, u"From Alice Example ");
        // In the notification standard 2 is the critical level, and the timeout of 0 checked below
        // means that the notice does not expire by itself.
        EXPECT_EQ(ringing.urgency, 2);
        EXPECT_EQ(ringing.timeout, 0) << "it stays while the call rings";
        // The list runs in pairs of key and caption. The key is what comes back in ActionInvoked,
        // and "default" is the standard's key for a click on the notice itself.
        EXPECT_EQ(ringing.actions, (QStringList{QStringLiteral("accept"), QStringLiteral("Accept"), QStringLiteral("reject"),
                                                QStringLiteral("Reject"), QStringLiteral("default"), QStringLiteral("Show")}));
        // The window rings too, above every other window.
        ASSERT_TRUE(waitFor([&] { return ringingWindow() != nullptr; }, 5000));
        EXPECT_TRUE(ringingWindow()->windowFlags() & Qt::WindowStaysOnTopHint);

        notices.press(ringing.id, QString::fromLatin1(c.press));
        // The press only sends a signal; the program reacts while this wait runs the event loop.
        // Either button must lead to the notice being withdrawn under the same id.
        ASSERT_TRUE(waitFor([&] { return notices.closed.contains(ringing.id); }, 5000)) << c.press;
        EXPECT_TRUE(waitFor([&] { return ringingWindow() == nullptr; }, 5000));
        if (c.connects)
        {
            // Looked for before waiting for the caller to end, since a finished call is no longer
            // connected.
            EXPECT_TRUE(waitFor([&] { return fixture->state().call.bConnected; }, 5000));
        }
        ASSERT_TRUE(waitFor([&] { return !sipp->isRunning(); }, 10000)) << c.press;
        // sipp ends with 0 only if the call went as its scenario says, so this is the proof that
        // the press had the right effect on the line.
        EXPECT_EQ(sipp->exitCode(), 0) << c.press << sipp->errors().toStdString();
        // The next round's caller would otherwise meet a busy line.
        ASSERT_TRUE(waitFor([&] { return !fixture->state().call.bLineBusy; }, 5000));
        // A late press on the gone notice answers nothing.
        notices.press(ringing.id, QStringLiteral("accept"));
        // One entry means that the call brought a single notice from ring to end, with no
        // missed-call notice after a button was used.
        EXPECT_EQ(notices.shown.size(), 1) << c.press;
    }
}

// The two ways a ringing call can end without the person must look the same afterwards: the
// notice, the status text and the window. Only the side that ends the ringing differs.
TEST_F(DesktopTest, ACallNobodyAnswersOrTheCallerGivesUpIsShownAsMissed)
{
    const struct
    {
        const char *label;
        const char *scenario;
        // Decides who gives up first. With steps of 20 ms the program's ring count runs out and it
        // refuses the call itself; with 1000 ms the caller, told to ring for 600 ms, cancels
        // before even one step has passed.
        int countStepMs;
    } cases[] = {
        {"rang out", "uac_incoming_rejected.xml", 20},
        {"caller gave up", "uac_incoming_cancel.xml", 1000},
    };
    for (const auto &c : cases)
    {
        lookAway();
        notices.shown.clear();
        incoming().setTimings(IncomingCall::ringIntervalMs, c.countStepMs);
        // An empty display name leaves the program only the caller's address to show, from which
        // it must take the number 2001.
        auto sipp = caller(QString::fromLatin1(c.scenario), {{QStringLiteral("display"), QString()},
                                                             {QStringLiteral("ring_ms"), QStringLiteral("600")}});
        ASSERT_TRUE(waitFor([&] { return !sipp->isRunning(); }, 15000)) << c.label;
        EXPECT_EQ(sipp->exitCode(), 0) << c.label << sipp->errors().toStdString();
        // Two calls of Notify are expected, the ringing one and then the missed one. A missed call
        // that only closed the first notice would stay at one.
        ASSERT_TRUE(waitFor([&] { return notices.shown.size() == 2; }, 5000)) << c.label;
        const NotificationServer::Shown missed = notices.shown.at(1);
        EXPECT_EQ(notices.shown.at(0).body, u"From 2001") << "the number, not the address";
        EXPECT_EQ(missed.summary, u"Missed call") << c.label;
        EXPECT_EQ(missed.body, u"From 2001") << c.label;
        // Numbers go on counting from one case to the next, as clearing the list does not reset
        // m_lastId, so the id is taken from the first entry and not written as 1.
        EXPECT_EQ(missed.replaces, notices.shown.at(0).id) << "the ringing notice becomes the missed one";
        EXPECT_TRUE(waitFor([&] { return main->callPage()->statusText() == u"Missed call from 2001"; }, 5000))
            << c.label << main->callPage()->statusText().toStdString();
        EXPECT_TRUE(waitFor([&] { return ringingWindow() == nullptr && !fixture->state().call.bLineBusy; }, 5000));
    }
}

// The counterpart of the notice tests: with the main window attended, the incoming window alone
// has to carry the call, and the keyboard alone has to answer it.
TEST_F(DesktopTest, TheIncomingWindowAnswersTheKeyboardAndNoNoticeShowsToAPersonAtTheWindow)
{
    const struct
    {
        const char *label;
        // Sent in this order, the first to the Accept button, which has the focus when the window
        // appears.
        QList<int> keys;
        const char *scenario; // its end says whether the call was answered or refused
    } cases[] = {
        {"Enter accepts", {Qt::Key_Return}, "uac_incoming_answered.xml"},
        {"Escape refuses", {Qt::Key_Escape}, "uac_incoming_rejected.xml"},
        {"Tab then Enter presses Reject", {Qt::Key_Tab, Qt::Key_Enter}, "uac_incoming_rejected.xml"},
        {"Tab then Space refuses", {Qt::Key_Tab, Qt::Key_Space}, "uac_incoming_rejected.xml"},
    };
    for (const auto &c : cases)
    {
        main->bringForward();
        ASSERT_TRUE(waitFor([&] { return main->isAttended(); }, 5000)) << c.label;
        notices.shown.clear();
        auto sipp = caller(QString::fromLatin1(c.scenario), {{QStringLiteral("talk_ms"), QStringLiteral("300")}});
        // Being visible is not enough: QApplication::focusWidget() is null while no window of the
        // program is active, and the keys below are sent to that widget.
        ASSERT_TRUE(waitFor([&] { return ringingWindow() && ringingWindow()->isActiveWindow(); }, 10000)) << c.label;
        QWidget *accept = ringingWindow()->findChild<QPushButton *>(QStringLiteral("picAccept"));
        // This starting point is what makes a bare Enter accept and a single Tab lead to Reject.
        EXPECT_TRUE(accept->hasFocus()) << c.label;
        for (int key : c.keys)
        {
            // Pressed and released where the focus is, as the keyboard does.
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
            // The focus is asked for anew with each event. In "Tab then Space" the Tab's press
            // moves the focus, so its release and the whole Space go to Reject.
            QApplication::sendEvent(QApplication::focusWidget(), &press);
            // The press of Enter or Escape may already have closed the window, and then there is
            // no focus widget to take the release.
            if (QApplication::focusWidget())
                QApplication::sendEvent(QApplication::focusWidget(), &release);
        }
        ASSERT_TRUE(waitFor([&] { return !sipp->isRunning(); }, 10000)) << c.label;
        EXPECT_EQ(sipp->exitCode(), 0) << c.label << sipp->errors().toStdString();
        ASSERT_TRUE(waitFor([&] { return !fixture->state().call.bLineBusy; }, 5000)) << c.label;
        // Checked only after the line is free, so it covers the call's whole life and not just its
        // first moments.
        EXPECT_TRUE(notices.shown.isEmpty()) << c.label << ": the person was at the window";
    }
}

// Closing the window has to count as the person's own refusal: the caller sees a rejection, and
// the log gets no missed call.
TEST_F(DesktopTest, TheWindowManagersCloseOfTheIncomingWindowRefusesTheCall)
{
    main->bringForward();
    ASSERT_TRUE(waitFor([&] { return main->isAttended(); }, 5000));
    // Never missed while the test runs: only the close can refuse it.
    incoming().setTimings(IncomingCall::ringIntervalMs, 60000);
    auto sipp = caller(QStringLiteral("uac_incoming_rejected.xml"));
    // Waits until the window is really on the screen, so that there is a native window for the X
    // message to reach.
    ASSERT_TRUE(waitFor([&] { return ringingWindow() && ringingWindow()->windowHandle()->isExposed(); }, 10000));
    closeAsTheWindowManagerDoes(*ringingWindow());
    ASSERT_TRUE(waitFor([&] { return !sipp->isRunning(); }, 10000));
    EXPECT_EQ(sipp->exitCode(), 0) << sipp->errors().toStdString();
    EXPECT_EQ(ringingWindow(), nullptr);
    EXPECT_TRUE(waitFor([&] { return !fixture->state().call.bLineBusy; }, 5000));
    EXPECT_FALSE(dailyLogText(fixture->state()).contains(QStringLiteral("Missed Call From")));
}

// SetUp left the login form hidden and the main window shown; this turns the two round, so the
// login form is the only one left to close.
TEST_F(DesktopTest, TheWindowManagersCloseOfTheLoginFormEndsTheProgram)
{
    main->hide();
    LoginForm &login = *program->loginForm();
    login.show();
    ASSERT_TRUE(waitFor([&] { return login.windowHandle()->isExposed(); }, 5000));
    bool ended = false;
    // Connected before the close is sent, as the signal may come at any moment of the wait that
    // follows.
    QObject::connect(program.get(), &Program::finished, [&] { ended = true; });
    closeAsTheWindowManagerDoes(login);
    EXPECT_TRUE(waitFor([&] { return ended; }, 5000));
    EXPECT_TRUE(fixture->state().bExiting);
    EXPECT_TRUE(dailyLogText(fixture->state()).contains(logStopMarker));
}

// Three closes in a row, answered No, No and Yes. The window has to survive the first two, and the
// question has to change while a call is on.
TEST_F(DesktopTest, TheWindowManagersCloseAsksFirstAndNamesACallInProgress)
{
    main->bringForward();
    ASSERT_TRUE(waitFor([&] { return main->isAttended() && main->windowHandle()->isExposed(); }, 5000));
    MessageAnswerer answers({QStringLiteral("No"), QStringLiteral("No"), QStringLiteral("Yes")});
    closeAsTheWindowManagerDoes(*main);
    // The close arrives through the event loop, so the box opens during this wait. The count of
    // texts tells the three questions apart.
    ASSERT_TRUE(waitFor([&] { return answers.texts.size() == 1; }, 5000));
    EXPECT_EQ(answers.texts.at(0), u"Do you want to exit?");
    // The answer closes the box; the window stays.
    ASSERT_TRUE(waitFor([&] { return !aBoxIsOpen(); }, 5000));
    EXPECT_TRUE(main->isVisible() && !fixture->state().bExiting);

    // Setting the flag by hand is enough here, since the test looks at the question's wording and
    // not at a real call.
    fixture->state().call.bLineBusy = true; // a call under way
    closeAsTheWindowManagerDoes(*main);
    ASSERT_TRUE(waitFor([&] { return answers.texts.size() == 2; }, 5000));
    EXPECT_EQ(answers.texts.at(1), u"A call is in progress. Do you want to exit?");
    // Taken back once the question has been read, so the last close happens with no call in
    // progress.
    fixture->state().call.bLineBusy = false;
    ASSERT_TRUE(waitFor([&] { return !aBoxIsOpen(); }, 5000));

    bool finished = false;
    QObject::connect(program.get(), &Program::finished, [&] { finished = true; });
    closeAsTheWindowManagerDoes(*main);
    ASSERT_TRUE(waitFor([&] { return finished; }, 5000)) << answers.texts.join(u'|').toStdString();
    // Three texts show that the close which ended the program had asked first too.
    EXPECT_EQ(answers.texts.size(), 3);
    EXPECT_TRUE(dailyLogText(fixture->state()).contains(QStringLiteral("KALIMBARA PC DIALER STOPPED")));
}

// Goes through the captions on one window without resetting it, so each click starts from wherever
// the last one left the focus. The Enter that follows shows what a person would set off by
// accident.
TEST_F(DesktopTest, AClickOnATabOrShortcutLeavesTheFocusInThePageAndEnterNeverMinimises)
{
    main->bringForward();
    ASSERT_TRUE(waitFor([&] { return main->isAttended(); }, 5000));
    const auto click = [](QWidget *widget) {
        const QPointF at = QRectF(widget->rect()).center();
        // A mouse event's second button argument is what is held after the event: the left one for
        // the press, none for the release.
        QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    };
    // Needs a focus widget for the press, which the loop asserts before calling this. The press
    // may close or change things, so the release asks for the focus again.
    const auto enter = [] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(QApplication::focusWidget(), &press);
        if (QApplication::focusWidget())
            QApplication::sendEvent(QApplication::focusWidget(), &release);
    };
    // Every tab from every other, and the shortcut captions.
    QStringList clicked;
    // Some captions come twice so that they are reached from a different one: 0 follows 3 the
    // first time and 4 the second.
    for (int i : {3, 0, 1, 2, 5, 6, 4, 0, 6, 3})
        clicked << QStringLiteral("lblTab%1").arg(i);
    for (const QString &name : clicked)
    {
        QWidget *target = main->findChild<QWidget *>(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        // A click into the window makes it the active one (the window manager's part).
        main->activateWindow();
        // Without an active window focusWidget() would be null and the checks below would say
        // nothing about the click.
        ASSERT_TRUE(waitFor([&] { return main->isActiveWindow(); }, 5000)) << name.toStdString();
        click(target);
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << name.toStdString();
        EXPECT_NE(focused->objectName(), u"Picture41") << name.toStdString();
        EXPECT_NE(focused->objectName(), u"Picture40") << name.toStdString();
        // The current tab is read after the click, so the focus has to be in the page just opened.
        // A caption that keeps the focus itself is also accepted.
        EXPECT_TRUE(main->page(main->currentTab())->isAncestorOf(focused) || focused->objectName().startsWith(u"lblTab"))
            << name.toStdString() << " left the focus on " << focused->objectName().toStdString();
        if (main->currentTab() == 0)
        {
            // The call page has a stricter rule: the number field itself gets the focus, ready for
            // typing.
            EXPECT_EQ(focused, static_cast<QWidget *>(main->callPage()->numberField()));
        }
        MessageAnswerer answers; // a page's default may ask something
        enter();
        EXPECT_FALSE(main->isMinimized()) << "Enter after a click on " << name.toStdString();
        EXPECT_FALSE(fixture->state().bExiting);
        // The result is not checked; this only gives a box time to go before the next caption is
        // clicked.
        waitFor([&] { return !aBoxIsOpen(); }, 3000);
    }
}

// Follows the icon through a tray's whole life: none at first, then one started later, then one
// that dies. It relies on a session that begins without a tray.
TEST_F(DesktopTest, TheTrayIconComesWithATrayStartedLaterAndGoesWithIt)
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "trayer is not installed";
    TrayIcon &tray = main->trayIcon();
    // How often the icon looks for a tray, in milliseconds; short, so the changes below are
    // noticed well within their waits.
    tray.setTrayLookInterval(100);
    // With no tray the request fails and is logged, but it is not forgotten: the icon appears
    // further down without a second AddIcon.
    tray.AddIcon(QStringLiteral("KALIMBARA"));
    EXPECT_FALSE(tray.isShown());
    EXPECT_TRUE(dailyLogText(fixture->state()).contains(QStringLiteral("Problem While Adding Tray Icon (4031)")));

    QProcess panel;
    panel.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top")});
    ASSERT_TRUE(panel.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return tray.isShown() && QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
    const QList<QAction *> items = tray.menu()->actions();
    QStringList texts;
    for (const QAction *item : items)
        texts << item->text();
    // The empty text in the middle is the separator. Show being first and Exit last is what the
    // first() and last() calls below rely on.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Show"), QString(), QStringLiteral("Exit")}));

    // The menu's Show brings a minimised window back; its Exit asks first.
    main->showMinimized();
    items.first()->trigger();
    EXPECT_TRUE(waitFor([&] { return !main->isMinimized() && main->isVisible(); }, 3000));
    // The answer has to be ready before the trigger, because the question is asked and answered
    // inside trigger(). That is also why the text can be compared straight afterwards without a
    // wait.
    MessageAnswerer answers({QStringLiteral("No")});
    items.last()->trigger();
    EXPECT_EQ(answers.texts, QStringList{QStringLiteral("Do you want to exit?")});
    EXPECT_FALSE(fixture->state().bExiting);

    // The panel goes: so does the icon, and a minimised window is not left out of reach.
    main->showMinimized();
    // A killed panel cannot say goodbye, so the icon must find out by itself that the tray is
    // gone. Waiting for the process to finish keeps it from being destroyed while still running.
    panel.kill();
    panel.waitForFinished();
    EXPECT_TRUE(waitFor([&] { return !tray.isShown(); }, 10000));
    EXPECT_TRUE(waitFor([&] { return !main->isMinimized(); }, 3000));
}

#include "desktop_test.moc"
