#pragma once

#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

#include "telephony/telephony_views.h"

class ProgramState;
class QFrame;
class QLabel;
class QLineEdit;
class QMovie;
class QSlider;
class SoundMixer;
class TrayIcon;
class WindowChrome;

// Ostrel1: the subscriber's working window after login. A frame of header,
// shortcut bar, seven tabs and their pages; the call page shows what the call
// state machine tells it.
class MainWindow final : public QWidget, public CallView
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

    QTimer m_callTimer;    // CallTimer
    QTimer m_balanceTimer; // BalUpdateTimer
    QTimer m_exitTimer;    // timerExit
    std::function<QString()> m_askExit;
};
