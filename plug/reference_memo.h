// SPDX-License-Identifier: Apache-2.0
// ReferenceMemo<T>: which object a reference slot held at the last look, and that object as a T.
//
// A plug object looks at its references in every evaluation. Telling what
// kind of object a reference holds takes a dynamic_cast, which across
// libraries ends in a comparison of type names, so it is made only when the
// slot holds another object than at the last look. "Another" goes by the
// object's identity, its address and the serial the host gave it
// (Plugged::Serial) together: a host that destroys an object and makes a
// new one in the same storage leaves the same address in the slot, and only
// the serial tells the two apart.
//
// Reading the serial reads the object, so a look is made only at a live
// object or none (as reading its matrix requires), with one exception: a
// pointer the memo was told is going (Gone) is not read again while the
// slot still holds it, and counts as no object, until the host sets the
// slot (Set). A host may leave a destroyed object's address in a slot for a
// while; only setting the slot says that what it holds now is live.
//
// Uses host/mojo's Plugged only; T must be complete where Look is used.
#pragma once

#include <cstdint>

#include "host/mojo/plugged.h"

namespace qv::plug {

template <typename T>
class ReferenceMemo {
 public:
  struct Seen {
    T* object;     // the slot's object as a T; null for none, another kind or a gone one
    bool another;  // the slot holds another object (or none) than at the last look
  };

  // What `slot`, the pointer the reference holds now, is. Allocation-free;
  // reads the object's serial, and casts only when it is another object.
  Seen Look(Plugged* slot) {
    if (slot == pointer_) {
      if (slot == nullptr || gone_) return {nullptr, false};
      if (slot->Serial() == serial_) return {object_, false};
    }
    pointer_ = slot;
    gone_ = false;
    serial_ = slot != nullptr ? slot->Serial() : 0;
    object_ = slot != nullptr ? dynamic_cast<T*>(slot) : nullptr;
    return {object_, true};
  }

  // The object of the last look, or null (none, another kind, or gone).
  T* Object() const { return gone_ ? nullptr : object_; }

  // The object of the last look is going away: its address, while the slot
  // holds it, is no object and is not read.
  void Gone() { gone_ = true; }

  // The host has set the slot: what it holds now is live, even at the
  // address of an object that went away, and the next look reads it.
  void Set() { gone_ = false; }

 private:
  Plugged* pointer_ = nullptr;
  std::uint64_t serial_ = 0;
  T* object_ = nullptr;
  bool gone_ = false;
};

}  // namespace qv::plug
