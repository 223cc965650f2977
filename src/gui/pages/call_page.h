#pragma once

#include <QFont>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <tuple>

#include "core/telephony/dial_actions.h"
#include "core/telephony/telephony_views.h"

class IncomingCallWindow;
class ProgramState;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMovie;
class QPushButton;
class QSlider;
class SoundMixer;
class Telephony;

// fraTab0, "Make Call": the number field and the pad, dial and hang-up, the
// call panel, the last call's box and the two level sliders. It shows what
// the call state machine tells it and hands the user's keys and clicks to the
// dial actions.
class CallPage final : public QWidget, public CallPageView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CallPage)

public:
    CallPage(ProgramState &state, QWidget *parent);
    ~CallPage() override;

    // The telephony part is made after the windows, with this page as its view.
    void attach(Telephony *telephony) { m_telephony = telephony; }
    void setCuePlayer(std::function<void(const QString &)> play) { m_playCue = std::move(play); }
    // The level sliders act on the mixer once it is open.
    void setMixer(SoundMixer *mixer) { m_mixer = mixer; }
    // Puts SpkLevel and MicLevel on the two sliders.
    void SetSliderLevels();

    QSlider *levelSlider(int index) const { return m_sliders[size_t(index)]; }
    QLineEdit *numberField() const { return m_number; }
    QPushButton *padKey(QChar key) const;
    QPushButton *dialButton() const { return m_dialButton; }
    QPushButton *hangupButton() const { return m_hangupButton; }
    QPushButton *deleteKey() const { return m_deleteKey; }
    IncomingCallWindow *incomingCallWindow() const;
    QString statusText() const;
    QString durationText() const;
    QString destinationText() const;
    QString rateText() const;
    QString lastCallText() const;

    // CallView
    void setStatus(const QString &text) override;
    QString numberFieldText() const override;
    void showDialButton() override;
    void showHangupButton() override;
    void setWaitAnimationVisible(bool visible) override;
    QString callDurationText() const override;
    void showCallDuration(const QString &text) override;
    void showCallInfo(CallDirection direction) override;
    void hideCallInfo() override;
    void showLastCallDetail(const LastCallDetail &detail) override;
    void setBalanceText(const QString &text) override;
    void playCue(const QString &fileName) override;
    void restoreWindow() override;
    void showIncomingCallWindow() override;
    void closeIncomingCallWindow() override;
    void showLoggedIn(const QString &userId) override;
    // CallPageView
    void showNotice(const QString &text) override;
    void hideLastCallDetail() override;
    void resetCallInfo() override;
    void focusNumberField() override;
    void setRateTexts(const QString &destination, const QString &rate) override;

signals:
    // The header's balance label is the main window's.
    void balanceChanged(const QString &text);
    // Registered: the header's welcome line.
    void loggedIn(const QString &userId);
    // Each text the status line is given, in full, in order (a status
    // may last less than a paint).
    void statusShown(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPanel();
    void buildNumberField();
    void buildPad();
    void buildButtons();
    void buildSliders();
    DialActions *dial() const;
    void padKeyReleased(QChar key);
    void deleteKeyReleased();
    bool numberFieldKey(QKeyEvent *event);
    bool pageKey(QKeyEvent *event);
    // The notice for a key the number takes no part in.
    void refuseKey();
    // What follows a key: hang up or dial, then its tone.
    void finishKey(const NumberKeyAction &action);
    void numberTextChanged(const QString &text);
    // The status text as the line can show it.
    QString fittedStatus(const QString &text);

    ProgramState &m_state;
    Telephony *m_telephony = nullptr;
    SoundMixer *m_mixer = nullptr;
    std::function<void(const QString &)> m_playCue;

    QLabel *m_status = nullptr;      // lblmsg
    QString m_statusText;            // in full; the line may show it shortened
    // Texts the line has shown, as it showed them, for the line's width, font and resolution.
    QHash<QString, QString> m_fitted;
    std::tuple<int, QFont, int> m_fittedFor;
    static constexpr qsizetype maxFittedTexts = 32;
    QLabel *m_destName = nullptr;    // lblDestName
    QLabel *m_rate = nullptr;        // lblRate
    QLabel *m_duration = nullptr;    // lblDuration
    QLabel *m_callCharges = nullptr; // lblCallcharges
    QLabel *m_callTime = nullptr;    // lblCallTime
    QFrame *m_lastCallBox = nullptr; // fraLastcallDetail
    QLabel *m_lastCallHeader = nullptr;      // lblLastCallDetailHeader
    QLabel *m_lastCallCost = nullptr;        // lblLastCallCost
    QLabel *m_lastCallDestination = nullptr; // lblLastcallDestination
    QLabel *m_lastCallDuration = nullptr;    // lblLastcallDuration
    QLineEdit *m_number = nullptr;   // cmbPhoneNo
    QLabel *m_wait = nullptr;        // QProGIF1
    QMovie *m_waitMovie = nullptr;
    QPushButton *m_dialButton = nullptr;   // Picture6
    QPushButton *m_hangupButton = nullptr; // Picture13
    QPushButton *m_deleteKey = nullptr;    // Picture14
    std::array<QPushButton *, 12> m_padKeys{};
    std::array<QSlider *, 2> m_sliders{}; // vcSLIDER1: speaker, microphone
    QPointer<IncomingCallWindow> m_incoming;
    QString m_lookedUpDestination;
    QString m_lookedUpRate;
};
