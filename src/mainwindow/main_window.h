#pragma once

#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

#include <QPointer>

#include "mainwindow/incoming_call_window.h"
#include "telephony/dial_actions.h"

class ProgramState;
class QFrame;
class QLabel;
class QLineEdit;
class QMovie;
class QSlider;
class QPushButton;
class VoiceEngine;
class SoundMixer;
class TrayIcon;
class WindowChrome;

// Ostrel1: the subscriber's working window after login. A frame of header,
// shortcut bar, seven tabs and their pages; the call page shows what the call
// state machine tells it.
class MainWindow final : public QWidget, public CallPageView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    explicit MainWindow(ProgramState &state);
    ~MainWindow() override;

    static constexpr int tabCount = 7;

    void LayoutTabs();
    void SelectTab(int index);
    int currentTab() const { return m_intCurrentTab; }
    // A click on a tab: nothing for the tab shown, else SelectTab.
    void clickTab(int index);
    void SetFormObjects();

    void setBalanceText(const QString &text);
    void setStatusText(const QString &text) { setStatus(text); }
    QString statusText() const;
    QString balanceText() const;
    QString welcomeText() const;
    TrayIcon &trayIcon() { return *m_tray; }

    // The exit picture: asks, then hides and ends a second later.
    void askToExit();
    // The exit question; tests answer it themselves.
    void setExitQuestion(std::function<QString()> ask) { m_askExit = std::move(ask); }
    // The level sliders act on the mixer once it is open.
    void setMixer(SoundMixer *mixer) { m_mixer = mixer; }
    // Puts SpkLevel and MicLevel on the two sliders.
    void SetSliderLevels();
    QSlider *levelSlider(int index) const { return m_sliders[size_t(index)]; }

    // The call page's actions and the engine (the telephony part is made after the windows).
    void setDialActions(DialActions *dial) { m_dial = dial; }
    void setEngine(VoiceEngine *engine) { m_engine = engine; }
    void setCuePlayer(std::function<void(const QString &)> play) { m_playCue = std::move(play); }
    void setEngineDebugSwitch(std::function<void()> setDebug) { m_setEngineDebug = std::move(setDebug); }
    // What the last-call timer runs when it fires.
    void setLastCallFetch(std::function<void()> fetch) { m_fetchLastCall = std::move(fetch); }
    // The last call's box: header, cost, destination, duration; null hides the box.
    void showLastCallDetail(const QString &header, const QStringList &lines);
    QString lastCallText() const;
    // The rate lookup's texts for the call panel.
    void setRateTexts(const QString &destination, const QString &rate);

    QLineEdit *numberField() const { return m_number; }
    QPushButton *padKey(QChar key) const;
    QPushButton *dialButton() const { return m_dialButton; }
    QPushButton *hangupButton() const { return m_hangupButton; }
    QPushButton *deleteKey() const { return m_deleteKey; }
    IncomingCallWindow *incomingCallWindow() const { return m_incoming; }
    QString durationText() const;
    QString destinationText() const;
    QString rateText() const;

    // Stops the SIP engine at exit (the telephony part is made after the windows).
    void setSipShutdown(std::function<void()> shutdown) { m_sipShutdown = std::move(shutdown); }

    // CallView
    void setStatus(const QString &text) override;
    QString numberFieldText() const override;
    void showDialButton() override;
    void setWaitAnimationVisible(bool visible) override;
    void startCallTimer() override;
    void stopCallTimer() override;
    void showCallInfo(const QString &direction) override;
    void hideCallInfo() override;
    void startLastCallTimer(int milliseconds) override;
    void playCue(const QString &fileName) override;
    void restoreWindow() override;
    void showIncomingCallWindow() override;
    void closeIncomingCallWindow() override;
    void showLoggedIn(const QString &userId) override;
    // CallPageView
    void showNotice(const QString &text) override;
    void showHangupButton() override;
    void hideLastCallDetail() override;
    void resetCallInfo() override;
    void focusNumberField() override;

signals:
    // Every unload of the window: the settings are saved by then.
    void unloaded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildHeader();
    void buildShortcuts();
    void buildTabs();
    void buildPages();
    void finishExit();
    void saveOnUnload();
    void buildCallPage(QFrame *call);
    void padKeyReleased(QChar key);
    void deleteKeyReleased();
    bool numberFieldKey(QKeyEvent *event);
    bool callPageKey(QKeyEvent *event);
    // The notice for a key the number takes no part in.
    void refuseKey();
    // What follows a key: hang up or dial, then its tone.
    void finishKey(const NumberKeyAction &action);
    void numberTextChanged(const QString &text);

    ProgramState &m_state;
    std::function<void()> m_sipShutdown;
    TrayIcon *m_tray = nullptr;
    int m_intCurrentTab = 0;
    bool m_unloadSaved = false;

    QLabel *m_welcome = nullptr;  // Label3
    QLabel *m_balance = nullptr;  // lblBalance
    QLabel *m_status = nullptr;   // lblmsg
    QLineEdit *m_number = nullptr; // cmbPhoneNo
    QLabel *m_wait = nullptr;     // QProGIF1
    QMovie *m_waitMovie = nullptr;
    WindowChrome *m_chrome = nullptr; // border, dragging, Picture41 and Picture40
    std::array<QLabel *, tabCount> m_tabs{};
    std::array<QLabel *, tabCount> m_faces{};         // Image2: not selected
    std::array<QLabel *, tabCount> m_selectedFaces{}; // Image3
    std::array<QFrame *, tabCount> m_pages{};
    std::array<QLabel *, 5> m_shortcutImages{};
    std::array<QLabel *, 5> m_shortcutCaptions{};
    std::array<QSlider *, 2> m_sliders{}; // vcSLIDER1: speaker, microphone
    SoundMixer *m_mixer = nullptr;
    DialActions *m_dial = nullptr;
    VoiceEngine *m_engine = nullptr;
    QLabel *m_destName = nullptr;  // lblDestName
    QLabel *m_rate = nullptr;      // lblRate
    QLabel *m_duration = nullptr;  // lblDuration
    QFrame *m_lastCallBox = nullptr; // fraLastcallDetail
    QLabel *m_lastCallText = nullptr;
    QPushButton *m_dialButton = nullptr;   // Picture6
    QPushButton *m_hangupButton = nullptr; // Picture13
    QPushButton *m_deleteKey = nullptr;    // Picture14
    std::array<QPushButton *, 12> m_padKeys{};
    QPointer<IncomingCallWindow> m_incoming;
    QString m_sDestination;
    QString m_sRate;
    std::function<void(const QString &)> m_playCue;
    std::function<void()> m_setEngineDebug;
    std::function<void()> m_fetchLastCall;

    QTimer m_callTimer;    // CallTimer
    QTimer m_balanceTimer; // BalUpdateTimer
    QTimer m_exitTimer;    // timerExit
    std::function<QString()> m_askExit;
};
