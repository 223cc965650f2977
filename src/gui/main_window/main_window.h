#pragma once

#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "core/account/time_zones.h"

enum class MessageAnswer;
enum class LineState;
class AddFundsPage;
class AudioWizard;
class CallPage;
class HistoryPage;
class ProgramState;
class SettingsPage;
class QLabel;
class TrayIcon;
class WindowChrome;

// Ostrel1: the subscriber's working window after login. A shell: the frame,
// the header (welcome, balance), the shortcut bar and the seven tabs, each
// over a page of its own; the tray hand-off, the exit and the unload. The call
// page is built with the window; each other page when it is first shown or
// asked for (most runs open few of them, and each costs its widgets' memory
// for the rest of the run).
class MainWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    explicit MainWindow(ProgramState &state);
    ~MainWindow() override;

    static constexpr int tabCount = 7;

    static constexpr int historyTab = 3;
    static constexpr int addFundsTab = 4;
    static constexpr int settingsTab = 6;

    CallPage *callPage() const { return m_callPage; }
    SettingsPage *settingsPage();
    AddFundsPage *addFundsPage();
    HistoryPage *historyPage();
    QWidget *page(int index);
    // The start's zone for the History page, whenever the page is built.
    void setHistoryTimeZone(const TimeZoneRecord &zone);

    void LayoutTabs();
    void SelectTab(int index);
    int currentTab() const { return m_currentTab; }
    // A click on a tab: nothing for the tab shown, else SelectTab.
    void clickTab(int index);
    void SetFormObjects();

    // The line's state beside the welcome line: a coloured mark whose tip
    // (and accessible description) says it in words; the tray's tip too.
    void showLineState(LineState state, const QString &text);
    QString lineStateText() const;
    void setBalanceText(const QString &text);
    QString balanceText() const;
    QString welcomeText() const;
    TrayIcon &trayIcon() { return *m_tray; }

    // The exit picture (and the window manager's close, the tray's Exit):
    // asks, then hides and ends a second later.
    void askToExit();
    QString exitQuestion() const;
    // Back in front of the person: restored, raised, a ringing call's window above.
    void bringForward();
    // The person is at one of the program's windows now.
    bool isAttended() const;
    // The exit without the question or the second's wait (the system asked
    // the program to end): hidden, the engine stopped, every window closed.
    void exitNow();
    // The exit question; tests answer it themselves.
    void setExitQuestion(std::function<MessageAnswer()> ask) { m_askExit = std::move(ask); }
    // Stops the SIP engine at exit (the telephony part is made after the windows).
    void setSipShutdown(std::function<void()> shutdown) { m_sipShutdown = std::move(shutdown); }
    // Builds and shows the audio wizard over this window (fromMainWindow set);
    // null when it could not be shown.
    void setAudioWizardOpener(std::function<AudioWizard *(bool fromMainWindow)> open) { m_openWizard = std::move(open); }
    // The shortcut: the wizard over this window, which is disabled until the
    // wizard ends and then comes forward again.
    void openAudioWizard(bool fromPicture);

signals:
    // Every unload of the window: the settings are saved by then.
    void unloaded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildHeader();
    void placeLineMark();
    void buildShortcuts();
    void buildTabs();
    void buildPages();
    // Exit confirmed: hidden, the requests abandoned, the tray icon gone.
    void beginExit();
    void finishExit();
    // A shortcut's picture or caption was pressed.
    void pressShortcut(int index, bool picture);
    void focusIntoPage(int index);
    void saveOnUnload();

    ProgramState &m_state;
    std::function<void()> m_sipShutdown;
    std::function<AudioWizard *(bool)> m_openWizard;
    TrayIcon *m_tray = nullptr;
    int m_currentTab = 0;
    bool m_unloadSaved = false;
    bool m_asking = false;
    QString m_account;

    QLabel *m_welcome = nullptr; // Label3
    QLabel *m_balance = nullptr; // lblBalance
    QLabel *m_lineMark = nullptr;
    WindowChrome *m_chrome = nullptr; // border, dragging, Picture41 and Picture40
    std::array<QLabel *, tabCount> m_tabs{};
    std::array<QLabel *, tabCount> m_faces{};         // Image2: not selected
    std::array<QLabel *, tabCount> m_selectedFaces{}; // Image3
    std::array<QWidget *, tabCount> m_pages{};        // null until built
    CallPage *m_callPage = nullptr;
    SettingsPage *m_settingsPage = nullptr;
    AddFundsPage *m_addFundsPage = nullptr;
    HistoryPage *m_historyPage = nullptr;
    std::optional<TimeZoneRecord> m_historyZone;
    std::array<QLabel *, 5> m_shortcutImages{};
    std::array<QLabel *, 5> m_shortcutCaptions{};

    QTimer m_exitTimer; // timerExit
    std::function<MessageAnswer()> m_askExit;
};
