/*
 * Builds and holds the element tree that parser events produce. XmlElement keeps a name, text and
 * attributes, and owns the children its createChild makes; XmlTreeElement keeps its children in
 * its own list so they can be looked up by name or path. XmlElementBuilder tracks the current
 * element: startElement moves down into a new child, and endElement drops blank text, runs the
 * ending hooks, releases or clears the element as its flags say, and moves back up. Both element
 * types tear down their children without recursion.
 */
#include "xmlfacility/xml_element.h"

#include <limits>
#include <new>
#include <utility>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Elements are torn down with an explicit work list instead of recursion, so
// that a deeply nested document cannot exhaust the stack when it is released.
// Release runs in destructors, so it must not fail when memory has run out:
// when the work list cannot grow, the rest of it is hung under a leaf of the
// element being taken apart, which needs no memory at all.
template <typename Element>
void releaseIteratively(std::vector<std::unique_ptr<Element>>& children,
                        std::vector<std::unique_ptr<Element>> Element::*member) noexcept {
  // The children are moved out first, so the owner's list is empty and each element dies with an
  // empty list of its own.
  std::vector<std::unique_ptr<Element>> pending = std::move(children);
  children.clear();
  while (!pending.empty()) {
    std::unique_ptr<Element> element = std::move(pending.back());
    pending.pop_back();
    if (!element) continue;
    auto& grandChildren = (*element).*member;
    if (grandChildren.empty()) continue;
    // An empty work list can take the grandchildren by swap, which needs no allocation.
    if (pending.empty()) {
      pending.swap(grandChildren);
      continue;
    }
    try {
      // Reserving up front means the push_back calls below cannot throw.
      pending.reserve(pending.size() + grandChildren.size());
    } catch (const std::bad_alloc&) {
      Element* leaf = element.get();
      for (;;) {
        auto& below = leaf->*member;
        while (!below.empty() && !below.back()) below.pop_back();
        if (below.empty()) break;
        leaf = below.back().get();
      }
      // All of this element's children were empty slots, now popped, so there is nothing to hang
      // and the element can simply go.
      if (leaf == element.get()) continue;  // only empty slots were left
      (leaf->*member).swap(pending);
      pending.swap(grandChildren);
      continue;
    }
    // Each subtree is taken apart one level at a time as its root is popped, so no destructor ever
    // recurses more than one level.
    for (auto& child : grandChildren) {
      pending.push_back(std::move(child));
    }
    grandChildren.clear();
  }
}

}  // namespace

XmlElement::XmlElement() = default;

XmlElement::~XmlElement() { releaseIteratively(heldChildren_, &XmlElement::heldChildren_); }

void XmlElement::onStarted() {}

// The name is not used here; the builder sets it after creation. deleteOnEnd lets the builder
// release the child when it ends.
XmlElement* XmlElement::createChild(std::string_view) {
  auto child = std::make_unique<XmlElement>();
  child->parent_ = this;
  child->deleteOnEnd_ = true;
  heldChildren_.push_back(std::move(child));
  return heldChildren_.back().get();
}

void XmlElement::onChildEnded(std::string_view) {}

void XmlElement::onEnding() {}

// Only children in heldChildren_ are found; false tells the builder to fall back to clearing.
bool XmlElement::destroyHeldChild(XmlElement* child) {
  for (auto it = heldChildren_.begin(); it != heldChildren_.end(); ++it) {
    if (it->get() == child) {
      heldChildren_.erase(it);
      return true;
    }
  }
  return false;
}

void XmlElement::setName(std::string_view name) {
  // The name string is made on first use; getName answers "" until then.
  if (!name_) {
    name_ = std::make_unique<std::string>(name);
  } else {
    name_->assign(name);
  }
}

const char* XmlElement::getName() const { return name_ ? name_->c_str() : ""; }

bool XmlElement::appendText(const char* data, std::uint32_t length) {
  if (length == 0) {
    return true;
  }
  // The guard keeps the total length below the uint32 maximum so getText can report it; with 10
  // bytes held, a length of max - 10 is refused.
  if (data == nullptr || length >= std::numeric_limits<std::uint32_t>::max() - text_.size()) {
    return false;
  }
  text_.append(data, length);
  return true;
}

// The text may hold NULs, so only the reported length gives all of it.
const char* XmlElement::getText(std::uint32_t* outLength) const {
  if (outLength != nullptr) {
    *outLength = static_cast<std::uint32_t>(text_.size());
  }
  return text_.c_str();
}

// Only text made wholly of spaces, tabs, CR and LF is dropped; swapping with an empty string also
// frees the storage.
bool XmlElement::dropBlankText() {
  if (text_.empty()) {
    return false;
  }
  for (const char c : text_) {
    if (!isBlank(c)) return false;
  }
  std::string().swap(text_);
  return true;
}

// The map is made on first use, so attributes() stays null for an element without any; a repeated
// name overwrites the earlier value.
void XmlElement::setAttribute(std::string_view name, std::string_view value) {
  if (!attributes_) {
    attributes_ = std::make_unique<AttributeMap>();
  }
  (*attributes_)[std::string(name)] = std::string(value);
}

const std::string* XmlElement::findAttribute(std::string_view name) const {
  if (!attributes_) return nullptr;
  const auto it = attributes_->find(std::string(name));
  return it != attributes_->end() ? &it->second : nullptr;
}

// Children are kept and the name and map keep their storage; only their contents and the parent
// link go.
void XmlElement::clear() {
  if (name_) {
    name_->clear();
  }
  parent_ = nullptr;
  std::string().swap(text_);
  if (attributes_) {
    attributes_->clear();
  }
}

// Tree elements stay in place with their content after they end, which is what keeps the built
// tree readable.
XmlTreeElement::XmlTreeElement() {
  setDeleteOnEnd(false);
  setClearOnEnd(false);
}

XmlTreeElement::~XmlTreeElement() { releaseIteratively(children_, &XmlTreeElement::children_); }

// Children live in children_ and not in heldChildren_, so destroyHeldChild never finds them.
XmlElement* XmlTreeElement::createChild(std::string_view name) {
  auto child = std::make_unique<XmlTreeElement>();
  child->setParent(this);
  child->setName(name);
  children_.push_back(std::move(child));
  return children_.back().get();
}

const XmlTreeElement* XmlTreeElement::findChild(std::string_view name) const {
  for (const auto& child : children_) {
    // Empty slots are skipped, and among children sharing a name the first one wins.
    if (child && name == child->getName()) {
      return child.get();
    }
  }
  return nullptr;
}

XmlTreeElement* XmlTreeElement::findChild(std::string_view name) {
  return const_cast<XmlTreeElement*>(std::as_const(*this).findChild(name));
}

const XmlTreeElement* XmlTreeElement::findPath(std::string_view path) const {
  if (path.size() > kXmlPathLimit) {
    return nullptr;
  }
  const XmlTreeElement* element = this;
  for (;;) {
    const std::size_t slash = path.find('/');
    // For "a/b" the first pass finds child a and leaves "b", which this line then looks up; "a//b"
    // asks for a child with an empty name.
    if (slash == std::string_view::npos) {
      return element->findChild(path);
    }
    element = element->findChild(path.substr(0, slash));
    if (element == nullptr) {
      return nullptr;
    }
    path.remove_prefix(slash + 1);
  }
}

XmlTreeElement* XmlTreeElement::findPath(std::string_view path) {
  return const_cast<XmlTreeElement*>(std::as_const(*this).findPath(path));
}

XmlElement* XmlElementBuilder::startElement(std::string_view name) {
  // current_ must not be null; a null child leaves current_ where it was.
  XmlElement* child = current_->createChild(name);
  if (child == nullptr) {
    return nullptr;
  }
  child->setName(name);
  current_ = child;
  return child;
}

void XmlElementBuilder::characters(const char* data, std::uint32_t length) {
  current_->appendText(data, length);
}

void XmlElementBuilder::endElement() {
  // Ending the root does nothing, so an extra end event cannot climb above the root.
  if (current_ == root_) {
    return;
  }
  XmlElement* ending = current_;
  ending->dropBlankText();
  ending->onEnding();
  // The name is copied now because the element may be destroyed or cleared before onChildEnded
  // runs.
  const std::string name = ending->getName();
  XmlElement* parent = ending->parent();
  if (ending->deleteOnEnd()) {
    // Only the element that made it can release it; one that is not held
    // there is left in place and cleared like any other.
    if (parent == nullptr || !parent->destroyHeldChild(ending)) {
      if (ending->clearOnEnd()) ending->clear();
    }
  } else if (ending->clearOnEnd()) {
    ending->clear();
  }
  if (parent != nullptr) {
    parent->onChildEnded(name);
  }
  // An element without a parent sends the builder back to the root.
  current_ = parent != nullptr ? parent : root_;
}

void XmlElementBuilder::returnToTop() { current_ = root_; }
