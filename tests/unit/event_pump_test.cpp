// The event pump (EventPump) over an engine whose events are queued from a
// thread of their own, as the real engine's callbacks queue them.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "core/telephony/event_pump.h"
#include "core/engine/voice_engine.h"
#include "test_support.h"

namespace
{
    constexpr int eventsPerTick = EventPump::maxEventsPerTick;

    // A stall bound only: every wait ends on its condition long before.
    constexpr int stallMs = 30000;

    // Events carry their number as the cause, so order is visible.
    constexpr int eventCode = EngineEvent::ringing;

    // The engine as the pump sees it: events queued and the notifier called
    // under one lock, from any thread (the real engine does the same).
    class QueueEngine final : public VoiceEngine
    {
    public:
        void queueEvent(int number)
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back(number);
            if (m_notify)
                m_notify();
        }
        int pending()
        {
            std::lock_guard lock(m_mutex);
            return int(m_events.size());
        }
        int polls() const { return m_polls; }

        // Runs on the pump's thread each time it finds no event, after the
        // answer is decided and before the pump acts on it.
        std::function<void()> onNoEvent;

        bool GetLastEvent(int &code, int &cause) override
        {
            ++m_polls;
            bool taken = false;
            {
                std::lock_guard lock(m_mutex);
                if (!m_events.empty())
                {
                    code = eventCode;
                    cause = m_events.front();
                    m_events.pop_front();
                    taken = true;
                }
            }
            if (!taken && onNoEvent)
                onNoEvent();
            return taken;
        }
        void setEventNotifier(std::function<void()> notify) override
        {
            std::lock_guard lock(m_mutex);
            m_notify = std::move(notify);
        }

        void sipxInitialize(Handle &, int, int, int, int, int, const QString &, const QString &, bool, const QString &,
                            const QString &, const QString &) override
        {
        }
        void sipxInitializeEncryption(const QString &, int) override {}
        void ExecuteCallback(Handle) override {}
        void RemoveCallback(Handle) override {}
        void sipxSetDebugOn(int) override {}
        void sipxConfigSetUserAgentName(Handle, const QString &, bool) override {}
        void sipxConfigSetAudioCodecByName(Handle, const QString &) override {}
        void sipxConfigSetAudioCodecPreferences(Handle, int) override {}
        void sipxConfigEnableSipDateHeader(Handle, bool) override {}
        void sipxConfigEnableSipShortNames(Handle, bool) override {}
        void sipxConfigEnableRport(Handle, bool) override {}
        void sipxConfigDisableIce(Handle) override {}
        void sipxConfigSetOutboundProxy(Handle, const QString &) override {}
        void sipxConfigSetRegisterExpiration(Handle, int) override {}
        void sipxLineAdd(Handle, const QString &, Handle &, int) override {}
        void sipxLineAddCredential(Handle, const QString &, const QString &, const QString &) override {}
        void sipxLineRegister(Handle, bool) override {}
        void sipxLineRemove(Handle) override {}
        void refreshRegistration(Handle) override {}
        void followNetworkChange(Handle) override {}
        void sipxUnInitialize(Handle, bool) override {}
        void sipxCallCreate(Handle, Handle, Handle &) override {}
        void sipxCallConnect(Handle, const QString &) override {}
        void sipxCallAnswer(Handle) override {}
        void sipxCallReject(Handle, int, const QString &) override {}
        void sipxCallDestroy(Handle &) override {}
        void sipxSendDTMF(int, int) override {}
        void SetResponse(int, Handle &) override {}
        char GetCallerid(int) override { return '*'; }
        void setAudioDevices(const QString &, const QString &) override {}

    private:
        std::mutex m_mutex;
        std::deque<int> m_events;
        std::function<void()> m_notify;
        std::atomic<int> m_polls{0};
    };

    // Queues events from a thread other than the pump's, as the engine does,
    // and returns once they are queued.
    void queueFromEngineThread(QueueEngine &engine, std::vector<int> numbers)
    {
        std::thread([&engine, numbers = std::move(numbers)] {
            for (const int number : numbers)
                engine.queueEvent(number);
        }).join();
    }

    class EventPumpTest : public testing::Test
    {
    public:
        EventPumpTest()
        {
            pump.setHandler([this](int code, int cause) {
                EXPECT_EQ(code, eventCode);
                handled.push_back(cause);
                pendingAtHandling.push_back(engine.pending());
                if (duringHandling)
                    duringHandling();
            });
        }

        bool handledUpTo(int count)
        {
            return waitFor([&] { return int(handled.size()) >= count; }, stallMs);
        }
        bool asleep()
        {
            return waitFor([&] { return !pump.isTicking(); }, stallMs);
        }
        static std::vector<int> numbered(int from, int count)
        {
            std::vector<int> numbers;
            for (int n = from; n < from + count; ++n)
                numbers.push_back(n);
            return numbers;
        }

        QueueEngine engine;
        EventPump pump{engine};
        std::vector<int> handled;
        std::vector<int> pendingAtHandling; // the engine's queue while each event is handled
        std::function<void()> duringHandling;
    };

    // A tick hands on everything queued, up to eventsPerTick, in order,
    // taking one event from the engine at a time; a longer queue leaves the
    // rest for the next tick. Both for ticks called directly and for the
    // timer's.
    TEST_F(EventPumpTest, EachTickHandsOnWhatIsQueuedUpToItsShareInOrder)
    {
        const int queued = eventsPerTick + 5;
        for (const int number : numbered(1, queued))
            engine.queueEvent(number);
        pump.tick();
        ASSERT_EQ(int(handled.size()), eventsPerTick);
        pump.tick();
        EXPECT_EQ(handled, numbered(1, queued));
        // One at a time: while the i-th is handled the rest still wait in the engine.
        std::vector<int> expectedPending;
        for (int i = 1; i <= queued; ++i)
            expectedPending.push_back(queued - i);
        EXPECT_EQ(pendingAtHandling, expectedPending);

        handled.clear();
        for (const int number : numbered(100, 5))
            engine.queueEvent(number);
        pump.start();
        ASSERT_TRUE(handledUpTo(5));
        EXPECT_EQ(handled, numbered(100, 5));
        EXPECT_TRUE(asleep());
    }

    // Events queued back to back by the engine (a 180 and its 200 OK) are
    // handed on by the notice that the first one is waiting, not a tick apart.
    TEST_F(EventPumpTest, EventsQueuedTogetherAreHandedOnTogether)
    {
        pump.start();
        ASSERT_TRUE(asleep());
        QCoreApplication::sendPostedEvents();
        queueFromEngineThread(engine, {1, 2, 3});
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(handled, numbered(1, 3));
        EXPECT_TRUE(asleep());
    }

    // A handler that opens a modal wait (a nested event loop) while more
    // events come: the nested ticks hand those on, in order, each once, and
    // the pump sleeps afterwards.
    TEST_F(EventPumpTest, AModalWaitInsideAHandlerKeepsTheOrder)
    {
        pump.start();
        ASSERT_TRUE(asleep());
        bool nested = false;
        duringHandling = [&] {
            if (nested || handled.back() != 1)
                return;
            nested = true;
            queueFromEngineThread(engine, {4, 5});
            QEventLoop modal;
            QTimer::singleShot(50, &modal, &QEventLoop::quit);
            modal.exec();
        };
        queueFromEngineThread(engine, {1, 2, 3});
        ASSERT_TRUE(handledUpTo(5));
        EXPECT_TRUE(asleep());
        EXPECT_EQ(handled, numbered(1, 5));
    }

    // With no event queued the pump stops its timer and asks the engine no
    // more; the engine's notice wakes it, and the first event is handed on at
    // once, without waiting for a tick.
    TEST_F(EventPumpTest, SleepsWhileNoEventIsQueuedAndWakesOnTheEnginesNotice)
    {
        pump.start();
        ASSERT_TRUE(asleep());
        // A tick the timer queued before it stopped may still be on its way.
        QCoreApplication::sendPostedEvents();
        const int pollsAsleep = engine.polls();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(engine.polls(), pollsAsleep);
        EXPECT_FALSE(pump.isTicking());

        for (int round = 0; round < 3; ++round)
        {
            queueFromEngineThread(engine, {round});
            // The wake is a queued call: the posted events alone deliver the first event.
            QCoreApplication::sendPostedEvents();
            EXPECT_EQ(handled.size(), size_t(round + 1));
            EXPECT_TRUE(asleep());
        }
        EXPECT_EQ(handled, numbered(0, 3));
    }

    // The interleavings where a wake could be lost, each made to happen: an
    // event queued after the pump found none but before it went to sleep; a
    // second notice while the first wake is still on its way; events queued
    // while an event is being handled. Each event is handed on, in order, and
    // the pump sleeps at the end.
    TEST_F(EventPumpTest, NoWakeIsLostWhereverTheEngineQueuesAnEvent)
    {
        struct Case
        {
            const char *name;
            std::function<void(EventPumpTest &)> arrange;
            int events;
        };
        const std::vector<Case> cases = {
            {"after the pump found none, before it sleeps",
             [](EventPumpTest &t) {
                 int next = 1;
                 t.engine.onNoEvent = [&t, next]() mutable {
                     if (next < 4)
                         queueFromEngineThread(t.engine, {next++});
                 };
                 queueFromEngineThread(t.engine, {0});
             },
             4},
            {"while a wake is on its way",
             [](EventPumpTest &t) {
                 queueFromEngineThread(t.engine, {0});
                 queueFromEngineThread(t.engine, {1, 2});
             },
             3},
            {"while an event is handled",
             [](EventPumpTest &t) {
                 int next = 1;
                 t.duringHandling = [&t, next]() mutable {
                     if (next < 4)
                         queueFromEngineThread(t.engine, {next++});
                 };
                 queueFromEngineThread(t.engine, {0});
             },
             4},
        };
        pump.start();
        ASSERT_TRUE(asleep());
        for (const Case &c : cases)
        {
            SCOPED_TRACE(c.name);
            handled.clear();
            c.arrange(*this);
            EXPECT_TRUE(handledUpTo(c.events));
            EXPECT_TRUE(asleep());
            engine.onNoEvent = nullptr;
            duringHandling = nullptr;
            EXPECT_EQ(handled, numbered(0, c.events));
        }
    }

    // The same against chance: an engine thread queues a few events, waits
    // until the pump has taken them, and queues the next ones at a random
    // moment around the one when the pump finds none and goes to sleep.
    TEST_F(EventPumpTest, NoWakeIsLostUnderAnEngineQueueingAtRandom)
    {
        // A tick is 10 ms: a few seconds' worth.
        constexpr int total = 100;
        pump.start();
        std::atomic<bool> stop{false};
        std::thread producer([&] {
            std::mt19937 random(12345);
            int number = 0;
            while (number < total && !stop)
            {
                const int burst = std::min(int(random() % 3) + 1, total - number);
                for (int i = 0; i < burst; ++i)
                    engine.queueEvent(number++);
                while (engine.pending() > 0 && !stop)
                    std::this_thread::yield();
                // Up to two ticks, measured by the clock: a count of yields
                // grows without bound on a machine whose cores are all busy.
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 20000);
                while (std::chrono::steady_clock::now() < until && !stop)
                    std::this_thread::yield();
            }
        });
        const bool all = handledUpTo(total);
        stop = true;
        producer.join();
        ASSERT_TRUE(all) << handled.size() << " of " << total << "; left in the engine: " << engine.pending()
                         << (pump.isTicking() ? ", ticking" : ", asleep");
        EXPECT_EQ(handled, numbered(0, total));
        EXPECT_TRUE(asleep());
    }
}
