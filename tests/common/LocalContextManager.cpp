/*
 * Plays a shared context in process, so that several participants can be tested against each
 * other. Every participant works directly on the state of one LocalCommonContext: the items, the
 * sinks by cookie, the armed failures and the next response. The operations that can be made to
 * fail call Check before they touch anything else, so an injected error leaves the context as it
 * was. A change is first merged into the items and then announced to the other sinks.
 */
#include "tests/common/LocalContextManager.h"

#include <strings.h>

namespace vqtest {

namespace {

bool SameName(const std::string& a, const std::string& b)
{
    // Equal sizes come first, since strncasecmp over a.size() characters alone would let "Patient"
    // match "Patient.Id".
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

}  // namespace

void LocalContextItemCollection::Add(std::shared_ptr<ContextItem> item)
{
    // Null items are dropped here, which lets Present and EndContextChanges dereference what is
    // held without a check.
    if (item)
        items_.push_back(std::move(item));
}

std::shared_ptr<ContextItem> LocalContextItemCollection::Present(const std::string& name) const
{
    for (const auto& item : items_)
        if (SameName(item->GetName(), name))
            return item;
    return nullptr;
}

std::shared_ptr<ContextItem> LocalContextItemCollection::Item(int index) const
{
    // Indexes are one-based: with two items, 1 and 2 are valid, while 0 and 3 give null.
    if (index < 1 || index > Count())
        return nullptr;
    return items_[static_cast<std::size_t>(index - 1)];
}

std::unique_ptr<LocalContextManager> LocalCommonContext::NewParticipant()
{
    // The participant shares ownership, so the common context lives as long as its last
    // participant. shared_from_this needs an object already held by a shared_ptr, which Create
    // ensures.
    return std::make_unique<LocalContextManager>(shared_from_this());
}

void LocalCommonContext::Commit(const ContextItems& items)
{
    for (const auto& [name, value] : items) {
        bool replaced = false;
        // The held spelling of a name survives: "Patient.Id" set through "PATIENT.ID" stays
        // "Patient.Id" with the new value. If one commit names an item twice, the later value
        // wins.
        for (auto& held : items_) {
            if (SameName(held.first, name)) {
                held.second = value;
                replaced = true;
            }
        }
        if (!replaced)
            items_.emplace_back(name, value);
    }
}

void LocalCommonContext::FailNext(const std::string& operation, std::uint32_t code, const std::string& text)
{
    failures_[operation] = {code, text};
}

void LocalCommonContext::Check(const std::string& operation)
{
    const auto found = failures_.find(operation);
    if (found == failures_.end())
        return;
    // The pair is copied because erasing the entry would leave references into it dangling.
    // Erasing before the throw makes the failure happen once.
    const auto [code, text] = found->second;
    failures_.erase(found);
    throw ContextManagerError(code, text);
}

void LocalCommonContext::Notify(std::uint32_t except, bool committed)
{
    // A copy: a sink may leave while it is told.
    const auto sinks = sinks_;
    for (const auto& [cookie, sink] : sinks) {
        // Cookies start at 1, so a participant that never advised passes 0 and excludes nobody.
        if (cookie == except)
            continue;
        if (committed)
            sink->Committed();
        else
            sink->Cancelled();
    }
}

LocalContextManager::~LocalContextManager()
{
    // Releasing the manager is the only goodbye.
    common_->sinks_.erase(cookie_);
}

void LocalContextManager::JoinCommonContext(const std::string& applicationName, const std::string& passcode,
                                            bool survey, const std::string& participant)
{
    common_->Check("JoinCommonContext");
    common_->joins_.push_back({applicationName, passcode, survey, participant});
}

std::shared_ptr<ContextItemCollection> LocalContextManager::GetCurrentContext()
{
    common_->Check("GetCurrentContext");
    // The caller gets fresh items; editing them changes nothing in the common context until they
    // are committed.
    auto items = std::make_shared<LocalContextItemCollection>();
    for (const auto& [name, value] : common_->items_) {
        auto item = std::make_shared<LocalContextItem>();
        item->SetName(name);
        item->SetValue(value);
        items->Add(item);
    }
    return items;
}

void LocalContextManager::StartContextChanges()
{
    common_->Check("StartContextChanges");
}

int LocalContextManager::EndContextChanges(bool /*propose*/, std::shared_ptr<ContextItemCollection> items)
{
    // A failure armed for this call throws before the prepared response is used up, so that
    // response still answers the following proposal.
    common_->Check("EndContextChanges");
    const int response = common_->nextResponse_.value_or(kResponseCommitted);
    common_->nextResponse_.reset();
    // Without a commit the items stay untouched. Only a cancelled response is announced to the
    // others; any other code just goes back to the caller.
    if (response != kResponseCommitted) {
        if (response == kResponseCancelled)
            common_->Notify(cookie_, false);
        return response;
    }
    ContextItems proposed;
    // A null collection counts as an empty proposal: nothing changes, but the others are still
    // told.
    for (int index = 1; items && index <= items->Count(); ++index)
        proposed.emplace_back(items->Item(index)->GetName(), items->Item(index)->GetValue());
    common_->Commit(proposed);
    // Told after the commit, so a sink that reads the context back sees the new values.
    common_->Notify(cookie_, true);
    return response;
}

std::uint32_t LocalContextManager::Advise(std::shared_ptr<ContextSink> sink)
{
    common_->Check("Advise");
    cookie_ = common_->nextCookie_++;
    common_->sinks_[cookie_] = std::move(sink);
    return cookie_;
}

void LocalContextManager::Unadvise(std::uint32_t cookie)
{
    // cookie_ may keep the old number: cookies are not handed out again, so the destructor's erase
    // then finds nothing.
    common_->sinks_.erase(cookie);
}

std::shared_ptr<ContextItemCollection> LocalContextManager::CreateItemCollection()
{
    return std::make_shared<LocalContextItemCollection>();
}

std::shared_ptr<ContextItem> LocalContextManager::CreateItem()
{
    return std::make_shared<LocalContextItem>();
}

void LocalContextManager::ChangeContext(const ContextItems& items)
{
    common_->Commit(items);
    common_->Notify(cookie_, true);
}

}  // namespace vqtest
