#pragma once
// ContextManager: the clinical context manager as the CCOW link sees it. On the workstations the
// managers are COM servers of other vendors; here the link speaks to this interface, which holds
// exactly the operations the link calls. A manager is made by the installed factory; the viewer
// itself installs none, so without one the link stays down. Failures of the manager are thrown
// as ContextManagerError (a code and a description), never anything else.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class ContextManagerError : public std::runtime_error {
public:
    ContextManagerError(std::uint32_t code, const std::string& description)
        : std::runtime_error(description), m_nCode(code), m_strDescription(description)
    {}
    std::uint32_t Code() const { return m_nCode; }
    const std::string& Description() const { return m_strDescription; }

private:
    std::uint32_t m_nCode;
    std::string m_strDescription;
};

// One item of a context: a name and a value.
class ContextItem {
public:
    ContextItem() = default;
    virtual ~ContextItem() = default;
    ContextItem(const ContextItem&) = delete;
    ContextItem& operator=(const ContextItem&) = delete;

    virtual void SetName(const std::string& name) = 0;
    virtual void SetValue(const std::string& value) = 0;
    virtual std::string GetName() const = 0;
    virtual std::string GetValue() const = 0;
};

// The items of a context, counted from 1.
class ContextItemCollection {
public:
    ContextItemCollection() = default;
    virtual ~ContextItemCollection() = default;
    ContextItemCollection(const ContextItemCollection&) = delete;
    ContextItemCollection& operator=(const ContextItemCollection&) = delete;

    virtual int Count() const = 0;
    virtual void Add(std::shared_ptr<ContextItem> item) = 0;
    // The item of that name; null when absent.
    virtual std::shared_ptr<ContextItem> Present(const std::string& name) const = 0;
    // Index 1 to Count(); null outside.
    virtual std::shared_ptr<ContextItem> Item(int index) const = 0;
};

// Where the manager delivers its change notifications.
class ContextSink {
public:
    ContextSink() = default;
    virtual ~ContextSink() = default;
    ContextSink(const ContextSink&) = delete;
    ContextSink& operator=(const ContextSink&) = delete;

    virtual void Pending(std::shared_ptr<ContextItemCollection> proposed) = 0;
    virtual void Committed() = 0;
    virtual void Cancelled() = 0;
};

class ContextManager {
public:
    // Responses to the end of a context change.
    static constexpr int kResponseUnexpected = 0;  // what an absent object answers
    static constexpr int kResponseCommitted = 1;
    static constexpr int kResponseCancelled = 2;
    static constexpr int kResponseLinkBroken = 3;  // the manager suspended the application

    ContextManager() = default;
    virtual ~ContextManager() = default;
    ContextManager(const ContextManager&) = delete;
    ContextManager& operator=(const ContextManager&) = delete;

    virtual void JoinCommonContext(const std::string& applicationName, const std::string& passcode, bool survey,
                                   const std::string& participant) = 0;
    virtual std::shared_ptr<ContextItemCollection> GetCurrentContext() = 0;
    virtual void StartContextChanges() = 0;
    virtual int EndContextChanges(bool propose, std::shared_ptr<ContextItemCollection> items) = 0;
    // Connects the sink to the manager's notifications; the cookie disconnects it.
    virtual std::uint32_t Advise(std::shared_ptr<ContextSink> sink) = 0;
    virtual void Unadvise(std::uint32_t cookie) = 0;
    // New, empty objects of the manager's kinds.
    virtual std::shared_ptr<ContextItemCollection> CreateItemCollection() = 0;
    virtual std::shared_ptr<ContextItem> CreateItem() = 0;
};

// Makes the context manager; null (or a throw) when none can be made.
using ContextManagerFactory = std::function<std::unique_ptr<ContextManager>()>;
void SetContextManagerFactory(ContextManagerFactory factory);
// Null when no factory is installed or the factory made none.
std::unique_ptr<ContextManager> CreateContextManager();
