#pragma once
// LocalContextManager: an in-process clinical context manager for tests, since no CCOW manager
// exists on Linux. A LocalCommonContext holds the one common context (items by name, names
// compared without regard to case), the participants that joined and their sinks; each
// participant is a LocalContextManager. A change's end commits the proposed items (response 1)
// and sends Committed to every other participant. A test, as another participant, can change
// the context itself, set the response of the next proposal and make an operation fail.

#include "app/ContextManager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vqtest {

class LocalContextItem : public ContextItem {
public:
    void SetName(const std::string& name) override { name_ = name; }
    void SetValue(const std::string& value) override { value_ = value; }
    std::string GetName() const override { return name_; }
    std::string GetValue() const override { return value_; }

private:
    std::string name_;
    std::string value_;
};

class LocalContextItemCollection : public ContextItemCollection {
public:
    int Count() const override { return static_cast<int>(items_.size()); }
    void Add(std::shared_ptr<ContextItem> item) override;
    std::shared_ptr<ContextItem> Present(const std::string& name) const override;
    std::shared_ptr<ContextItem> Item(int index) const override;

private:
    std::vector<std::shared_ptr<ContextItem>> items_;
};

using ContextItems = std::vector<std::pair<std::string, std::string>>;

struct LocalJoin {
    std::string applicationName;
    std::string passcode;
    bool survey = false;
    std::string participant;
};

class LocalContextManager;

class LocalCommonContext : public std::enable_shared_from_this<LocalCommonContext> {
public:
    static std::shared_ptr<LocalCommonContext> Create()
    {
        return std::shared_ptr<LocalCommonContext>(new LocalCommonContext);
    }
    std::unique_ptr<LocalContextManager> NewParticipant();

    // Replaces the items of the same names (letter case ignored), keeps the others.
    void Commit(const ContextItems& items);
    ContextItems Items() const { return items_; }
    const std::vector<LocalJoin>& Joins() const { return joins_; }
    int Participants() const { return static_cast<int>(sinks_.size()); }

    // The next proposal's end answers this instead of committing.
    void SetNextResponse(int response) { nextResponse_ = response; }
    // The next call of the operation ("JoinCommonContext", "GetCurrentContext",
    // "StartContextChanges", "EndContextChanges", "Advise") fails with the code and the text.
    void FailNext(const std::string& operation, std::uint32_t code, const std::string& text);

private:
    friend class LocalContextManager;
    LocalCommonContext() = default;
    void Check(const std::string& operation);
    void Notify(std::uint32_t except, bool committed);

    ContextItems items_;
    std::vector<LocalJoin> joins_;
    std::map<std::uint32_t, std::shared_ptr<ContextSink>> sinks_;  // by cookie
    std::map<std::string, std::pair<std::uint32_t, std::string>> failures_;
    std::optional<int> nextResponse_;
    std::uint32_t nextCookie_ = 1;
};

class LocalContextManager : public ContextManager {
public:
    explicit LocalContextManager(std::shared_ptr<LocalCommonContext> common) : common_(std::move(common)) {}
    ~LocalContextManager() override;

    void JoinCommonContext(const std::string& applicationName, const std::string& passcode, bool survey,
                           const std::string& participant) override;
    std::shared_ptr<ContextItemCollection> GetCurrentContext() override;
    void StartContextChanges() override;
    int EndContextChanges(bool propose, std::shared_ptr<ContextItemCollection> items) override;
    std::uint32_t Advise(std::shared_ptr<ContextSink> sink) override;
    void Unadvise(std::uint32_t cookie) override;
    std::shared_ptr<ContextItemCollection> CreateItemCollection() override;
    std::shared_ptr<ContextItem> CreateItem() override;

    // This participant changes the context: the items are committed and every other
    // participant hears of it.
    void ChangeContext(const ContextItems& items);

private:
    std::shared_ptr<LocalCommonContext> common_;
    std::uint32_t cookie_ = 0;
};

}  // namespace vqtest
