// The two kinds of handler object the client library reports through: a notification handler, registered for
// its callback number while it lives, and a call-result handler, bound to the handle of one asynchronous call.
#pragma once

#include "extension/SteamLibrary.h"

template <class Owner, class Payload> class CCallback : public CCallbackBase
{
public:
    using Member = void (Owner::*)(Payload*);

    CCallback(Owner* owner, Member member, int callback) : m_owner(owner), m_member(member)
    {
        m_iCallback = callback;
        Steam_Api().RegisterCallback(this, callback);
        m_nCallbackFlags |= k_ECallbackFlagsRegistered;
    }
    ~CCallback() override
    {
        if ((m_nCallbackFlags & k_ECallbackFlagsRegistered) != 0 && Steam_Api().UnregisterCallback != nullptr)
            Steam_Api().UnregisterCallback(this);
    }
    CCallback(const CCallback&) = delete;
    CCallback& operator=(const CCallback&) = delete;

    void Run(void* payload, bool, SteamAPICall_t) override { Run(payload); }
    void Run(void* payload) override { (m_owner->*m_member)(static_cast<Payload*>(payload)); }
    int GetCallbackSizeBytes() override { return static_cast<int>(sizeof(Payload)); }

private:
    Owner* m_owner;
    Member m_member;
};

template <class Owner, class Payload> class CCallResult : public CCallbackBase
{
public:
    using Member = void (Owner::*)(Payload*, bool ioFailure);

    explicit CCallResult(int callback) { m_iCallback = callback; }
    ~CCallResult() override { Unbind(); }
    CCallResult(const CCallResult&) = delete;
    CCallResult& operator=(const CCallResult&) = delete;

    // Binds to a call (unbinding from any earlier one); a refused call (handle 0) leaves the handler unbound.
    void Set(SteamAPICall_t call, Owner* owner, Member member)
    {
        Unbind();
        m_call = call;
        m_owner = owner;
        m_member = member;
        if (call != 0) Steam_Api().RegisterCallResult(this, call);
    }
    bool IsBound() const { return m_call != 0; }
    void Unbind()
    {
        if (m_call != 0 && Steam_Api().UnregisterCallResult != nullptr) Steam_Api().UnregisterCallResult(this, m_call);
        m_call = 0;
    }

    // The handler may delete the object that owns this handler: nothing is touched after it returns.
    void Run(void* payload, bool ioFailure, SteamAPICall_t call) override
    {
        if (call != m_call) return;
        m_call = 0;
        (m_owner->*m_member)(static_cast<Payload*>(payload), ioFailure);
    }
    void Run(void* payload) override
    {
        m_call = 0;
        (m_owner->*m_member)(static_cast<Payload*>(payload), false);
    }
    int GetCallbackSizeBytes() override { return static_cast<int>(sizeof(Payload)); }

private:
    SteamAPICall_t m_call = 0;
    Owner* m_owner = nullptr;
    Member m_member = nullptr;
};
