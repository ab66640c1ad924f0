#include "bridge/resources.h"

#include <fmt/format.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vellico::bridge {

std::uint32_t os_random_u32() {
  std::uint32_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  std::size_t filled = 0;
  while (filled < sizeof value) {
    const ssize_t n = getrandom(bytes + filled, sizeof value - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Guessable handles would let one page close another's objects: no safe way on.
      std::fprintf(stderr, "cannot read the system random generator: %s\n", std::strerror(errno));
      std::abort();
    }
    filled += static_cast<std::size_t>(n);
  }
  return value;
}

std::string invalid_resource_message(ResourceId rid) {
  return fmt::format("The resource id {} is invalid.", rid);
}

ResourceTable::~ResourceTable() {
  clear();
}

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  ResourceId rid = random_();
  // A table holds far fewer than 2^32 entries, so a free id turns up after a draw or two.
  while (resources_.contains(rid)) rid = random_();
  resources_.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<Resource> ResourceTable::find(ResourceId rid) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(rid);
  return it != resources_.end() ? it->second : nullptr;
}

bool ResourceTable::close(ResourceId rid) {
  std::shared_ptr<Resource> resource;
  {
    std::lock_guard lock(mutex_);
    auto node = resources_.extract(rid);
    if (node.empty()) return false;
    resource = std::move(node.mapped());
  }
  // Outside the lock: closing may take time or reach for other tables.
  if (resource) resource->close();
  return true;
}

void ResourceTable::clear() {
  std::map<ResourceId, std::shared_ptr<Resource>> closing;
  {
    std::lock_guard lock(mutex_);
    closing.swap(resources_);
  }
  for (auto& [rid, resource] : closing) {
    if (resource) resource->close();
  }
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return resources_.size();
}

Resources::Resources(RandomSource random)
    : random_(std::move(random)), app_(std::make_shared<ResourceTable>(random_)) {}

std::shared_ptr<ResourceTable> Resources::window(std::string_view label) {
  return table_in(windows_, label);
}

std::shared_ptr<ResourceTable> Resources::webview(std::string_view label) {
  return table_in(webviews_, label);
}

std::shared_ptr<ResourceTable> Resources::table_in(Tables& tables, std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = tables.find(label);
  if (it == tables.end()) {
    it = tables.emplace(std::string(label), std::make_shared<ResourceTable>(random_)).first;
  }
  return it->second;
}

std::shared_ptr<ResourceTable> Resources::existing(const Tables& tables,
                                                   std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = tables.find(label);
  return it != tables.end() ? it->second : nullptr;
}

std::expected<void, std::string> Resources::close(std::string_view window_label,
                                                  std::string_view webview_label, ResourceId rid) {
  // Each lookup releases the map lock before the table's own lock is taken, and each table
  // is let go before the next is tried: never two locks at once.
  if (auto table = existing(webviews_, webview_label); table && table->close(rid)) return {};
  if (auto table = existing(windows_, window_label); table && table->close(rid)) return {};
  if (app_->close(rid)) return {};
  return std::unexpected(invalid_resource_message(rid));
}

void Resources::discard_window(std::string_view label) {
  discard(windows_, label);
}

void Resources::discard_webview(std::string_view label) {
  discard(webviews_, label);
}

void Resources::discard(Tables& tables, std::string_view label) {
  std::shared_ptr<ResourceTable> table;
  {
    std::lock_guard lock(mutex_);
    auto node = tables.extract(std::string(label));
    if (node.empty()) return;
    table = std::move(node.mapped());
  }
  // A command may still hold the table; its resources are closed now all the same.
  table->clear();
}

}  // namespace vellico::bridge
