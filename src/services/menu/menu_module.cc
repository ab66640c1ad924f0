/*
 * Answers the page's menu commands: reads the arguments, changes a tree of shared nodes under one
 * lock, and replies with resource ids or plain values. Nodes reach the page through the calling
 * web view's resource table and come back from it as an id, mostly with a kind. After a change, a
 * task posted to the host rebuilds the bars of the windows from fresh snapshots. A click travels
 * the other way: the snapshot's token leads back to the node, whose id is sent to its handler
 * channel. Helpers that touch nodes mostly expect the lock to be held already, and the lock is not
 * recursive.
 */
#include "services/menu/menu_module.h"

#include <fmt/core.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "bridge/args.h"
#include "services/image/image_module.h"
#include "services/menu/menu_model.h"

namespace vellico::services {
namespace {

using menu::ItemKind;
using menu::MenuNode;
using nlohmann::json;
using NodePtr = std::shared_ptr<MenuNode>;

constexpr std::string_view kPredefinedNeedsItem =
    "the `item` option is required for a `Predefined` menu item";
constexpr std::string_view kWindowNotFound = "window not found";

// A menu or item in a resource table.
class MenuResource final : public bridge::Resource {
 public:
  explicit MenuResource(NodePtr node) : node_(std::move(node)) {}
  [[nodiscard]] const NodePtr& node() const { return node_; }

 private:
  // Shared with the parents that list the node and with the installed menus, so dropping this
  // table entry does not take the item out of a menu, and removing the item from a menu leaves
  // this entry usable.
  NodePtr node_;
};

// unsupported(kMenu, "text") gives "a `Menu` menu item has no `text`".
std::string unsupported(ItemKind kind, std::string_view command) {
  return fmt::format("a `{}` menu item has no `{}`", menu::kind_name(kind), command);
}

// The module's state: every node, and the menus installed on windows and on the application.
// One lock guards all of it; it is never held while a window is called.
class MenuService : public std::enable_shared_from_this<MenuService> {
 public:
  // The object must be owned by a shared_ptr before a command runs, as make_menu_module arranges:
  // the posted tasks use shared_from_this(), which throws std::bad_weak_ptr otherwise.
  explicit MenuService(MenuModuleDeps deps) : deps_(std::move(deps)) {}

  platform::Host& host() { return *deps_.host; }
  // Ids are read against the calling web view's own table, so the same number sent by two web
  // views can name different nodes, or a node for one and nothing for the other.
  std::shared_ptr<bridge::ResourceTable> table(const bridge::Invocation& inv) {
    return deps_.resources->webview(inv.caller.webview_label);
  }

  // ---- commands ----

  void create(bridge::Invocation& inv) {
    const bridge::Args args(inv);
    auto kind = args.required_with("kind", parse_kind);
    if (!kind) return inv.resolver.reject(kind.error());
    auto options = args.required_with("options", menu::parse_options);
    if (!options) return inv.resolver.reject(options.error());
    std::optional<bridge::Channel> handler;
    // There are three outcomes: a given value must turn into a channel, an absent one leaves the
    // node without a handler so that its clicks are dropped, and a failed read rejects the
    // command.
    if (auto given = args.optional<json>("handler"); given && *given) {
      auto channel = bridge::Channel::from_argument(inv, "handler", deps_.pending);
      if (!channel) return inv.resolver.reject(channel.error());
      handler = std::move(*channel);
    } else if (!given) {
      return inv.resolver.reject(given.error());
    }
    auto table = this->table(inv);
    std::lock_guard lock(mutex_);
    // Making comes before publishing, so options that fail, at any depth, leave no entry for the
    // new menu in the table.
    auto node = make_node(*kind, *options, std::move(handler), *table, inv.caller);
    if (!node) return inv.resolver.reject(node.error());
    // Just the outermost node gets a resource id here. Children made from nested option objects
    // get theirs when `items`, `get` or `remove_at` first hands them out.
    inv.resolver.resolve_json_text(menu::item_ref_json(publish(*table, *node), *kind).dump());
  }

  void create_default(bridge::Invocation& inv) {
    using platform::PredefinedAction;
    auto table = this->table(inv);
    std::lock_guard lock(mutex_);
    auto root = new_node(ItemKind::kMenu, {});
    // Adds one submenu to the root, in call order. No node here gets a handler, so a click that
    // does come back for one of them sends nothing to the page.
    const auto submenu = [&](std::string text, std::initializer_list<PredefinedAction> actions) {
      auto node = new_node(ItemKind::kSubmenu, {});
      node->text = std::move(text);
      for (const auto action : actions) {
        auto item = new_node(ItemKind::kPredefined, {});
        item->predefined.action = action;
        // The about details come from the module's dependencies and must be set before
        // predefined_text() runs, since that function is given the whole item.
        if (action == PredefinedAction::kAbout) item->predefined.about = deps_.about;
        item->text = menu::predefined_text(item->predefined);
        node->children.push_back(std::move(item));
      }
      root->children.push_back(std::move(node));
    };
    submenu("File", {PredefinedAction::kCloseWindow, PredefinedAction::kQuit});
    submenu("Edit", {PredefinedAction::kUndo, PredefinedAction::kRedo, PredefinedAction::kSeparator,
                     PredefinedAction::kCut, PredefinedAction::kCopy, PredefinedAction::kPaste,
                     PredefinedAction::kSeparator, PredefinedAction::kSelectAll});
    submenu("View", {PredefinedAction::kFullscreen});
    submenu("Window", {PredefinedAction::kMinimize, PredefinedAction::kMaximize,
                       PredefinedAction::kSeparator, PredefinedAction::kCloseWindow});
    submenu("Help", {PredefinedAction::kAbout});
    inv.resolver.resolve_json_text(
        menu::item_ref_json(publish(*table, root), ItemKind::kMenu).dump());
  }

  // append, prepend and insert.
  enum class Where { kEnd, kStart, kPosition };
  void add_items(bridge::Invocation& inv, Where where) {
    const bridge::Args args(inv);
    auto children = args.required_with("items", menu::parse_children);
    if (!children) return inv.resolver.reject(children.error());
    std::optional<std::size_t> position;
    if (where == Where::kPosition) {
      auto at = args.required<std::size_t>("position");
      if (!at) return inv.resolver.reject(at.error());
      position = *at;
    }
    // The lock is held from the size check to the insertion, so the position cannot go stale in
    // between.
    auto table = this->table(inv);
    std::lock_guard lock(mutex_);
    auto parent = container(inv, *table);
    if (!parent) return inv.resolver.reject(parent.error());
    auto& siblings = (*parent)->children;
    if (where == Where::kStart) position = 0;
    if (where == Where::kEnd) position = siblings.size();
    // The position may equal the size: a menu of 3 items takes 0 to 3, where 3 appends, and
    // refuses 4.
    if (*position > siblings.size()) {
      return inv.resolver.reject(fmt::format("position {} is past the end of the menu ({} items)",
                                             *position, siblings.size()));
    }
    // The whole list is resolved before the menu is touched, so one bad entry rejects the command
    // and leaves the menu as it was. `siblings` stays valid meanwhile, because resolving does not
    // change the parent's own children.
    auto nodes = resolve_children(*children, *parent, *table, inv.caller);
    if (!nodes) return inv.resolver.reject(nodes.error());
    // The list goes in as one block and keeps its order: [X, Y] at position 1 of [A, B] gives [A,
    // X, Y, B]. A prepend likewise does not reverse its items.
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(*position), nodes->begin(),
                    nodes->end());
    // The reply goes out before the refresh is posted, so a resolved command does not tell the
    // page that the bars already show the change.
    inv.resolver.resolve_json_text("null");
    refresh_locked();
  }

  void remove(bridge::Invocation& inv) {
    auto item = bridge::Args(inv).required_with("item", menu::parse_item_ref);
    if (!item) return inv.resolver.reject(item.error());
    auto table = this->table(inv);
    std::lock_guard lock(mutex_);
    auto parent = container(inv, *table);
    if (!parent) return inv.resolver.reject(parent.error());
    auto child = find(*table, item->rid, item->kind);
    if (!child) return inv.resolver.reject(child.error());
    auto& siblings = (*parent)->children;
    // Compares node identity among the direct children, so an item that sits deeper in a submenu
    // counts as absent. If the same node is listed twice, the first occurrence goes and the other
    // stays.
    const auto at = std::find(siblings.begin(), siblings.end(), *child);
    if (at == siblings.end()) return inv.resolver.reject("the item is not in this menu");
    siblings.erase(at);
    inv.resolver.resolve_json_text("null");
    refresh_locked();
  }

  void remove_at(bridge::Invocation& inv) {
    auto position = bridge::Args(inv).required<std::size_t>("position");
    if (!position) return inv.resolver.reject(position.error());
    auto table = this->table(inv);
    std::lock_guard lock(mutex_);
    auto parent = container(inv, *table);
    if (!parent) return inv.resolver.reject(parent.error());
    auto& siblings = (*parent)->children;
    // Unlike `insert`, a position past the end is no error here: with 3 items, position 3 resolves
    // to null and nothing is refreshed.
    if (*position >= siblings.size()) return inv.resolver.resolve_json_text("null");
    // This copy keeps the node alive once the menu has let go of it, so that it can still be
    // published and returned to the page.
    NodePtr removed = siblings[*position];
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(*position));
    inv.resolver.resolve_json_text(
        menu::item_ref_json(publish(*table, removed), removed->kind).dump());
    refresh_locked();
  }

  void items(bridge::Invocation& inv) {
    auto table = this->table(inv);
    std::lock_guard lock(mutex_);
    auto parent = container(inv, *table);
    if (!parent) return inv.resolver.reject(parent.error());
    // An empty menu gives []. Listing is not a pure read: publish() may add table entries and
    // record ids in the nodes, which is why the lock is held throughout.
    json pairs = json::array();
    for (const auto& child : (*parent)->children) {
      pairs.push_back(menu::item_ref_json(publish(*table, child), child->kind));
    }
    inv.resolver.resolve_json_text(pairs.dump());
  }

  void get(bridge::Invocation& inv) {
    auto id = bridge::Args(inv).required<std::string>("id");
    if (!id) return inv.resolver.reject(id.error());
    auto table = this->table(inv);
    std::lock_guard lock(mutex_);
    auto parent = container(inv, *table);
    if (!parent) return inv.resolver.reject(parent.error());
    // Searches direct children only, and the first match in menu order wins, as nothing here makes
    // ids unique. Without a match the reply is null rather than an error.
    for (const auto& child : (*parent)->children) {
      if (child->id == *id) {
        return inv.resolver.resolve_json_text(
            menu::item_ref_json(publish(*table, child), child->kind).dump());
      }
    }
    inv.resolver.resolve_json_text("null");
  }

  void popup(bridge::Invocation& inv) {
    const bridge::Args args(inv);
    auto label = args.optional<std::string>("window");
    if (!label) return inv.resolver.reject(label.error());
    auto at = args.required_with("at", parse_popup_position);
    if (!at) return inv.resolver.reject(at.error());
    auto table = this->table(inv);
    NodePtr menu;
    {
      std::lock_guard lock(mutex_);
      auto parent = container(inv, *table);
      if (!parent) return inv.resolver.reject(parent.error());
      menu = *parent;
    }
    std::string target = addressed(*label, inv.caller);
    // The resolver moves into the task, which makes the one reply from then on; `inv` must not be
    // used to answer after this. The window is looked up inside the task because it may be gone by
    // the time that runs.
    host().post([self = shared_from_this(), menu = std::move(menu), target = std::move(target),
                 at = *at, resolver = std::move(inv.resolver)] {
      platform::Window* window = self->host().window(target);
      if (window == nullptr) return resolver.reject(kWindowNotFound);
      std::optional<platform::PhysicalPosition> position;
      if (at) {
        // Logical coordinates are multiplied by the window's scale and physical ones pass
        // unchanged; the fraction is then cut off. At scale 1.5, logical (10, 21) becomes (15,
        // 31), from 15.0 and 31.5.
        const double scale = at->logical ? window->geometry().scale_factor : 1.0;
        position = platform::PhysicalPosition{.x = static_cast<std::int32_t>(at->x * scale),
                                              .y = static_cast<std::int32_t>(at->y * scale)};
      }
      window->popup_menu(self->spec(*menu), position);
      resolver.resolve_json_text("null");
    });
  }

  void set_as_window_menu(bridge::Invocation& inv) {
    auto label = bridge::Args(inv).optional<std::string>("window");
    if (!label) return inv.resolver.reject(label.error());
    auto table = this->table(inv);
    // menu_by_rid() takes the lock itself, so it must be called while the lock is free.
    auto menu = menu_by_rid(inv, *table);
    if (!menu) return inv.resolver.reject(menu.error());
    std::string target = addressed(*label, inv.caller);
    // The caller's table travels with the task because the menu being replaced is published there
    // for the reply. The swap itself also waits for the task, since only there is it known whether
    // the window exists.
    host().post([self = shared_from_this(), menu = std::move(*menu), table = std::move(table),
                 target = std::move(target), resolver = std::move(inv.resolver)] {
      platform::Window* window = self->host().window(target);
      if (window == nullptr) return resolver.reject(kWindowNotFound);
      json previous = nullptr;
      std::optional<platform::MenuSpec> bar;
      {
        std::lock_guard lock(self->mutex_);
        // operator[] creates an empty slot on a window's first menu. That happens after the window
        // check, so an unknown label leaves no entry behind; an empty slot makes the reply null.
        NodePtr& slot = self->window_menus_[target];
        // The old menu has to be published before the slot is overwritten, as the slot may be its
        // last owner.
        if (slot) previous = menu::item_ref_json(self->publish(*table, slot), ItemKind::kMenu);
        slot = menu;
        bar = self->spec(*menu);
      }
      // Called after the lock is released: activated() takes the same lock, so a window that
      // reported a click from within this call would otherwise deadlock.
      window->set_menu_bar(std::move(bar));
      resolver.resolve_json_text(previous.dump());
    });
  }

  void set_as_app_menu(bridge::Invocation& inv) {
    auto table = this->table(inv);
    // This must stay above the lock_guard: menu_by_rid() locks the same mutex, and locking it
    // twice on one thread would deadlock.
    auto menu = menu_by_rid(inv, *table);
    if (!menu) return inv.resolver.reject(menu.error());
    std::lock_guard lock(mutex_);
    json previous = nullptr;
    if (app_menu_) previous = menu::item_ref_json(publish(*table, app_menu_), ItemKind::kMenu);
    // Windows with a menu of their own are not affected: refresh_locked() falls back to this one
    // just for windows without an entry in window_menus_.
    app_menu_ = std::move(*menu);
    inv.resolver.resolve_json_text(previous.dump());
    refresh_locked();
  }

  // text, is_enabled: a query of one item.
  void query(bridge::Invocation& inv, bool (*allowed)(ItemKind),
             json (*read)(const MenuNode& node)) {
    auto table = this->table(inv);
    std::lock_guard lock(mutex_);
    auto node = item(inv, *table);
    if (!node) return inv.resolver.reject(node.error());
    // The node is found first and its kind judged second, so a bad id is reported as such before
    // the command is refused for the kind.
    if (!allowed((*node)->kind))
      return inv.resolver.reject(unsupported((*node)->kind, inv.command));
    inv.resolver.resolve_json_text(read(**node).dump());
  }

  // set_text, set_enabled, set_accelerator, set_icon: reads `key` with `parse`, then changes
  // the item with `write`, which may refuse.
  template <class Parse, class Write>
  void change(bridge::Invocation& inv, bool (*allowed)(ItemKind), std::string_view key, Parse parse,
              Write write) {
    auto value = bridge::Args(inv).required_with(key, parse);
    if (!value) return inv.resolver.reject(value.error());
    auto table = this->table(inv);
    std::lock_guard lock(mutex_);
    auto node = item(inv, *table);
    if (!node) return inv.resolver.reject(node.error());
    if (!allowed((*node)->kind))
      return inv.resolver.reject(unsupported((*node)->kind, inv.command));
    // A refusal skips the refresh, so `write` must leave the node unchanged when it returns an
    // error. The icon writer does this by fetching the image before it assigns.
    if (auto done = write(**node, std::move(*value), *table); !done) {
      return inv.resolver.reject(done.error());
    }
    inv.resolver.resolve_json_text("null");
    refresh_locked();
  }

  void is_checked(bridge::Invocation& inv) {
    auto table = this->table(inv);
    std::lock_guard lock(mutex_);
    // check_item() accepts only the Check kind, so there is no separate test of whether the
    // command applies.
    auto node = check_item(inv, *table);
    if (!node) return inv.resolver.reject(node.error());
    inv.resolver.resolve_json_text(json((*node)->checked).dump());
  }

  void set_checked(bridge::Invocation& inv) {
    auto checked = bridge::Args(inv).required<bool>("checked");
    if (!checked) return inv.resolver.reject(checked.error());
    auto table = this->table(inv);
    std::lock_guard lock(mutex_);
    auto node = check_item(inv, *table);
    if (!node) return inv.resolver.reject(node.error());
    (*node)->checked = *checked;
    // The state is set to the given value, not flipped; flipping belongs to clicks, in
    // activated().
    inv.resolver.resolve_json_text("null");
    refresh_locked();
  }

  // The image of an icon argument, from the caller's table where it is an image id.
  static std::expected<std::optional<platform::RgbaImage>, std::string> icon_image(
      const menu::IconArg& icon, bridge::ResourceTable& table) {
    // parse_icon() lets such an argument through as a value of its own, and the refusal is made
    // here, for new items and for `set_icon` alike.
    if (std::holds_alternative<menu::RefusedImage>(icon)) {
      return std::unexpected(std::string(kImageDecodingUnsupported));
    }
    // The pixels are copied out of the image resource, so the item keeps its icon whatever later
    // happens to that id.
    if (const auto* rid = std::get_if<bridge::ResourceId>(&icon)) {
      auto image = table.get<ImageResource>(*rid);
      if (!image) return std::unexpected(image.error());
      return (*image)->image();
    }
    if (const auto* raw = std::get_if<platform::RgbaImage>(&icon)) return *raw;
    // What remains is the "none" case. It succeeds with an empty optional, which is how `set_icon`
    // clears an icon; failure is the outer expected.
    return std::nullopt;
  }

 private:
  // x and y as the page sent them. popup() converts them, because the scale is known only once the
  // window is at hand.
  struct PopupPosition {
    bool logical = false;
    double x = 0;
    double y = 0;
  };

  static std::expected<ItemKind, std::string> parse_kind(const json& value) {
    if (value.is_string()) {
      if (auto kind = menu::kind_from_name(value.get_ref<const std::string&>())) return *kind;
    }
    // dump() keeps the JSON form, so a wrong string appears with its quotes, as in `"Foo"`, and
    // can be told from a number or an object.
    return std::unexpected(fmt::format("unknown menu item kind `{}`", value.dump()));
  }

  // null, or {"Physical": {x, y}} / {"Logical": {x, y}} as the page's Position serializes.
  static std::expected<std::optional<PopupPosition>, std::string> parse_popup_position(
      const json& value) {
    if (value.is_null()) return std::optional<PopupPosition>{};
    // Exactly one member is accepted, and its name is the tag: {"Logical": {"x": 10, "y": 20}}
    // gives logical = true, x = 10, y = 20.
    if (value.is_object() && value.size() == 1) {
      const auto member = value.begin();
      const std::string& tag = member.key();
      const json& xy = member.value();
      // The order of the tests matters: operator[] on a const json object requires the key to
      // exist, so contains() must come first.
      const bool numbers = xy.is_object() && xy.contains("x") && xy.contains("y") &&
                           xy["x"].is_number() && xy["y"].is_number();
      if ((tag == "Physical" || tag == "Logical") && numbers) {
        return PopupPosition{
            .logical = tag == "Logical", .x = xy["x"].get<double>(), .y = xy["y"].get<double>()};
      }
    }
    return std::unexpected(
        fmt::format("expected a Physical or Logical position, got `{}`", value.dump()));
  }

  // The `window` argument: null or empty means the caller's window.
  static std::string addressed(const std::optional<std::string>& label,
                               const bridge::Caller& caller) {
    return label && !label->empty() ? *label : caller.window_label;
  }

  // Uses one number from each counter per node, so the lock must be held. The id is a default that
  // make_node() may replace with the page's; the token is never replaced.
  NodePtr new_node(ItemKind kind, std::optional<bridge::Channel> handler) {
    auto node = std::make_shared<MenuNode>(kind, next_token_++);
    node->id = std::to_string(next_id_++);
    node->handler = std::move(handler);
    return node;
  }

  // Builds a node from its options and, for menus and submenus, its children through
  // resolve_children(), which calls back here for nested option objects. Nothing is published on
  // the way, so on failure the partly built tree is simply released. Lock held.
  std::expected<NodePtr, std::string> make_node(ItemKind kind, const menu::ItemOptions& options,
                                                std::optional<bridge::Channel> handler,
                                                bridge::ResourceTable& table,
                                                const bridge::Caller& caller) {
    if (kind == ItemKind::kPredefined && !options.item) {
      return std::unexpected(std::string(kPredefinedNeedsItem));
    }
    std::optional<platform::RgbaImage> icon;
    // An `icon` option on another kind is ignored, even one that could not be resolved. The lookup
    // comes before new_node(), so a bad image fails before a node exists.
    if (kind == ItemKind::kIcon && options.icon) {
      auto image = icon_image(*options.icon, table);
      if (!image) return std::unexpected(image.error());
      icon = std::move(*image);
    }
    NodePtr node = new_node(kind, std::move(handler));
    if (options.id) node->id = *options.id;
    if (kind == ItemKind::kPredefined) {
      // Reading options.item is sound here because of the check at the top, which rejects a
      // Predefined without one.
      node->predefined = *options.item;
      node->text = options.text.value_or(menu::predefined_text(*options.item));
    } else {
      node->text = options.text.value_or("");
    }
    node->enabled = options.enabled.value_or(true);
    // A `checked` option counts for Check items alone; on other kinds it is dropped without an
    // error, as is an accelerator on a kind that has none.
    node->checked = kind == ItemKind::kCheck && options.checked.value_or(false);
    if (menu::has_accelerator(kind)) node->accelerator = options.accelerator;
    node->icon = std::move(icon);
    if (menu::has_children(kind)) {
      // The new node is passed as the parent although nothing refers to it yet, so the
      // self-containment test cannot fail on this path; it matters when items are added to an
      // existing menu.
      auto children = resolve_children(options.items, node, table, caller);
      if (!children) return std::unexpected(children.error());
      node->children = std::move(*children);
    }
    return node;
  }

  // The nodes of an `items` list, made or looked up, each checked to fit under `parent`.
  std::expected<std::vector<NodePtr>, std::string> resolve_children(
      const std::vector<menu::ChildArg>& children, const NodePtr& parent,
      bridge::ResourceTable& table, const bridge::Caller& caller) {
    std::vector<NodePtr> nodes;
    for (const auto& child : children) {
      NodePtr node;
      // A reference shares the existing node instead of copying it, so one item can sit in several
      // menus, or twice in one, and a change to it shows in each place.
      if (const auto* ref = std::get_if<menu::ItemRef>(&child)) {
        auto found = find(table, ref->rid, ref->kind);
        if (!found) return std::unexpected(found.error());
        node = std::move(*found);
      } else {
        const auto& options = *std::get<std::shared_ptr<const menu::ItemOptions>>(child);
        std::optional<bridge::Channel> handler;
        // The nested handler is just a channel id, so the channel is tied to the page that sent
        // the command.
        if (options.handler)
          handler = bridge::Channel::to_page(*options.handler, caller, deps_.pending);
        auto made =
            make_node(menu::nested_kind(options), options, std::move(handler), table, caller);
        if (!made) return std::unexpected(made.error());
        node = std::move(*made);
      }
      if (node->kind == ItemKind::kMenu) {
        return std::unexpected(std::string("a `Menu` cannot be an item of another menu"));
      }
      // A menu shown inside itself would never end.
      if (menu::contains(*node, *parent)) {
        return std::unexpected(std::string("a menu cannot contain itself"));
      }
      nodes.push_back(std::move(node));
    }
    return nodes;
  }

  std::expected<NodePtr, std::string> find(bridge::ResourceTable& table, bridge::ResourceId rid,
                                           ItemKind kind) {
    auto resource = table.get<MenuResource>(rid);
    // An id with the wrong kind gets the same message as an unknown id: a Check sent as a MenuItem
    // is refused, not converted.
    if (!resource || (*resource)->node()->kind != kind) {
      return std::unexpected(bridge::invalid_resource_message(rid));
    }
    return (*resource)->node();
  }

  // The node that `rid` and `kind` name.
  std::expected<NodePtr, std::string> item(const bridge::Invocation& inv,
                                           bridge::ResourceTable& table) {
    const bridge::Args args(inv);
    auto rid = args.required<bridge::ResourceId>("rid");
    if (!rid) return std::unexpected(rid.error());
    auto kind = args.required_with("kind", parse_kind);
    if (!kind) return std::unexpected(kind.error());
    return find(table, *rid, *kind);
  }

  // As item(), for the commands of menus and submenus.
  std::expected<NodePtr, std::string> container(const bridge::Invocation& inv,
                                                bridge::ResourceTable& table) {
    auto node = item(inv, table);
    // A failed lookup skips this test and its error is returned as it is, so callers have a single
    // result to check.
    if (node && !menu::has_children((*node)->kind)) {
      return std::unexpected(unsupported((*node)->kind, inv.command));
    }
    return node;
  }

  // Commands that take only `rid`, of a check item or a menu.
  std::expected<NodePtr, std::string> check_item(const bridge::Invocation& inv,
                                                 bridge::ResourceTable& table) {
    auto rid = bridge::Args(inv).required<bridge::ResourceId>("rid");
    if (!rid) return std::unexpected(rid.error());
    return find(table, *rid, ItemKind::kCheck);
  }
  std::expected<NodePtr, std::string> menu_by_rid(const bridge::Invocation& inv,
                                                  bridge::ResourceTable& table) {
    auto rid = bridge::Args(inv).required<bridge::ResourceId>("rid");
    if (!rid) return std::unexpected(rid.error());
    // Locks by itself, unlike item(), container() and check_item(), whose callers already hold the
    // lock.
    std::lock_guard lock(mutex_);
    return find(table, *rid, ItemKind::kMenu);
  }

  // The node's id in `table`: the one it was last handed out under while the table still
  // holds it there, else a new one.
  bridge::ResourceId publish(bridge::ResourceTable& table, const NodePtr& node) {
    if (node->rid) {
      auto held = table.get<MenuResource>(*node->rid);
      // The stored number alone proves nothing, since another web view's table may use it for
      // something else; the entry must hold this very node. If it does not, a new entry is added
      // and its id replaces the remembered one.
      if (held && (*held)->node() == node) return *node->rid;
    }
    node->rid = table.add(std::make_shared<MenuResource>(node));
    return *node->rid;
  }

  // The platform's snapshot of `menu`; clicks come back to activated().
  platform::MenuSpec spec(const MenuNode& menu) {
    // Each snapshot has its own token map, kept alive by the callback. The map holds weak
    // pointers, so an old bar does not keep removed items alive.
    auto tokens = std::make_shared<menu::TokenMap>();
    platform::MenuSpec spec{.items = menu::snapshot(menu, *tokens)};
    // The weak pointer keeps a menu held by the platform from extending the service's life; a
    // click after the service is gone does nothing.
    spec.on_activate = [weak = weak_from_this(), tokens](std::uint64_t token) {
      if (auto self = weak.lock()) self->activated(*tokens, token);
    };
    return spec;
  }

  void activated(const menu::TokenMap& tokens, std::uint64_t token) {
    std::optional<bridge::Channel> handler;
    std::string id;
    {
      std::lock_guard lock(mutex_);
      const auto it = tokens.find(token);
      // The result is null both for a token outside this snapshot and for a node that has since
      // been destroyed, and the click is then ignored.
      NodePtr node = it != tokens.end() ? it->second.lock() : nullptr;
      if (!node) return;
      // The native check item has toggled itself already.
      if (node->kind == ItemKind::kCheck) node->checked = !node->checked;
      // The handler and id are copied so that the send below runs without the lock; the node may
      // change or vanish as soon as it is released.
      handler = node->handler;
      id = node->id;
    }
    // A page that went away cannot receive it; the click is dropped.
    if (handler) (void)handler->send(json(id));
  }

  // Shows the installed menus again after a change, on the UI thread. Lock held.
  void refresh_locked() {
    // With nothing installed no bar can be out of date, so changes to menus still being put
    // together post no task.
    if (!app_menu_ && window_menus_.empty()) return;
    host().post([self = shared_from_this()] {
      // Every window is rebuilt, since nothing records which bars contain the changed node. The
      // state is read when the task runs, so of several queued refreshes the later ones just
      // repeat the newest state.
      for (const auto& label : self->host().window_labels()) {
        platform::Window* window = self->host().window(label);
        if (window == nullptr) continue;
        std::optional<platform::MenuSpec> bar;
        {
          std::lock_guard lock(self->mutex_);
          const auto own = self->window_menus_.find(label);
          // A window's own menu goes before the application's. With neither, `bar` stays empty: if
          // just window A has a menu and there is no application menu, B is given an empty
          // optional.
          const NodePtr& menu = own != self->window_menus_.end() ? own->second : self->app_menu_;
          if (menu) bar = self->spec(*menu);
        }
        window->set_menu_bar(std::move(bar));
      }
    });
  }

  MenuModuleDeps deps_;
  std::mutex mutex_;
  std::map<std::string, NodePtr, std::less<>> window_menus_;
  // Null until `set_as_app_menu` first succeeds.
  NodePtr app_menu_;
  // Only ever counts up, so a token in an old snapshot cannot come to mean a newer node.
  std::uint64_t next_token_ = 1;
  std::uint64_t next_id_ = 1;
};

// This and enabled_of() are the readers passed to query(), which calls them with the lock held;
// they return copies, so nothing refers to the node afterwards.
json text_of(const MenuNode& node) {
  return node.text;
}
json enabled_of(const MenuNode& node) {
  return node.enabled;
}

// Value and error are both strings here, so the std::unexpected wrapper is all that tells them
// apart. Other JSON types are refused, not converted: 5 does not become "5".
std::expected<std::string, std::string> parse_text(const json& value) {
  if (!value.is_string())
    return std::unexpected(fmt::format("expected a string, got `{}`", value.dump()));
  return value.get<std::string>();
}

std::expected<bool, std::string> parse_flag(const json& value) {
  if (!value.is_boolean())
    return std::unexpected(fmt::format("expected a boolean, got `{}`", value.dump()));
  return value.get<bool>();
}

// A shortcut text, or null to clear it.
std::expected<std::optional<platform::Accelerator>, std::string> parse_optional_accelerator(
    const json& value) {
  // A success holding an empty optional means "clear", and a failure means "bad text". The two
  // must stay distinct, or a mistyped shortcut would erase the existing one.
  if (value.is_null()) return std::optional<platform::Accelerator>{};
  if (!value.is_string())
    return std::unexpected(fmt::format("expected a string, got `{}`", value.dump()));
  auto accelerator = menu::parse_accelerator(value.get_ref<const std::string&>());
  if (!accelerator) return std::unexpected(accelerator.error());
  return std::optional<platform::Accelerator>(std::move(*accelerator));
}

using Done = std::expected<void, std::string>;

}  // namespace

std::shared_ptr<bridge::Module> make_menu_module(MenuModuleDeps deps) {
  // Each command that needs the service captures this shared_ptr by value, so it lives as long as
  // the command table does.
  auto service = std::make_shared<MenuService>(std::move(deps));
  bridge::CommandModule::Table commands;
  // Registers the methods that take nothing but the invocation. Commands that need a further
  // argument, such as a place or a reader, are added with lambdas of their own.
  const auto command = [&](std::string name, void (MenuService::*run)(bridge::Invocation&)) {
    commands.emplace(std::move(name),
                     [service, run](bridge::Invocation inv) { ((*service).*run)(inv); });
  };
  command("new", &MenuService::create);
  command("create_default", &MenuService::create_default);
  commands.emplace("append", [service](bridge::Invocation inv) {
    service->add_items(inv, MenuService::Where::kEnd);
  });
  commands.emplace("prepend", [service](bridge::Invocation inv) {
    service->add_items(inv, MenuService::Where::kStart);
  });
  commands.emplace("insert", [service](bridge::Invocation inv) {
    service->add_items(inv, MenuService::Where::kPosition);
  });
  command("remove", &MenuService::remove);
  command("remove_at", &MenuService::remove_at);
  command("items", &MenuService::items);
  command("get", &MenuService::get);
  command("popup", &MenuService::popup);
  command("set_as_window_menu", &MenuService::set_as_window_menu);
  command("set_as_app_menu", &MenuService::set_as_app_menu);
  command("is_checked", &MenuService::is_checked);
  command("set_checked", &MenuService::set_checked);
  // macOS application-menu roles: nothing to do on this system.
  for (const char* name : {"set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"}) {
    commands.emplace(name, [](bridge::Invocation inv) { inv.resolver.resolve_json_text("null"); });
  }

  commands.emplace("text", [service](bridge::Invocation inv) {
    service->query(inv, &menu::has_text, &text_of);
  });
  commands.emplace("is_enabled", [service](bridge::Invocation inv) {
    service->query(inv, &menu::has_enabled, &enabled_of);
  });
  commands.emplace("set_text", [service](bridge::Invocation inv) {
    // The callback's second parameter has to match what the parser yields: change() unwraps the
    // parsed value and moves it in.
    service->change(inv, &menu::has_text, "text", parse_text,
                    [](MenuNode& node, std::string text, bridge::ResourceTable&) -> Done {
                      node.text = std::move(text);
                      return {};
                    });
  });
  commands.emplace("set_enabled", [service](bridge::Invocation inv) {
    service->change(inv, &menu::has_enabled, "enabled", parse_flag,
                    [](MenuNode& node, bool enabled, bridge::ResourceTable&) -> Done {
                      node.enabled = enabled;
                      return {};
                    });
  });
  commands.emplace("set_accelerator", [service](bridge::Invocation inv) {
    service->change(inv, &menu::has_accelerator, "accelerator", parse_optional_accelerator,
                    [](MenuNode& node, std::optional<platform::Accelerator> accelerator,
                       bridge::ResourceTable&) -> Done {
                      node.accelerator = std::move(accelerator);
                      return {};
                    });
  });
  commands.emplace("set_icon", [service](bridge::Invocation inv) {
    service->change(
        inv, [](ItemKind kind) { return kind == ItemKind::kIcon; }, "icon", menu::parse_icon,
        [](MenuNode& node, menu::IconArg icon, bridge::ResourceTable& table) -> Done {
          // Fetched into a local first, so a bad image id or a refused image leaves the current
          // icon in place.
          auto image = MenuService::icon_image(icon, table);
          if (!image) return std::unexpected(image.error());
          node.icon = std::move(*image);
          return {};
        });
  });
  return std::make_shared<bridge::CommandModule>("menu", std::move(commands));
}

}  // namespace vellico::services
