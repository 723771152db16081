// SPDX-License-Identifier: Apache-2.0
// Plugged: the root of the host's object interface.
//
// The virtual operations of Plugged, ParamObj, Object and PreviewObject form
// one interface in one fixed order; a module built against these headers and
// the host agree on it slot by slot, so the order is part of the contract and
// must never change (tests/host/slot_order_test.cc pins it). Each class adds
// its operations after those of its base. Operations the host never named in
// public are called OpNN, NN being their position in the interface as counted
// on the Itanium C++ ABI (where the virtual destructor takes slots 12 and 13;
// under the host's Windows compiler it takes one, and every later slot is one
// lower).
#pragma once

#include <cstdint>
#include <string>

#include "host/mojo/host_types.h"
#include "host/mojo/mojo_api.h"

class MOJO_API Plugged {
 public:
  Plugged();

  virtual uint32_t GetPlugId();                                  // 0
  virtual int GetPlugClass();                                    // 1
  virtual int GetPlugType();                                     // 2
  virtual std::string GetTypeName();                             // 3
  virtual std::string GetName();                                 // 4
  virtual int Op05(int a, int b, int c, int d);                  // 5
  virtual int Load(MojoInputStream& in);                         // 6
  virtual int Save(MojoOutputStream& out);                       // 7
  virtual int PostLoad(TList<Plugged*>* loaded);                 // 8
  virtual int Op09(int a);                                       // 9
  virtual void SetTexts(const char* first, const char* second);  // 10
  virtual PlugLists Op11();                                      // 11
  virtual ~Plugged();                                            // 12, 13
  // A copy of the object; the host's own copies parameters and references.
  virtual Plugged* Clone(int flags, int depth);  // 14

  Plugged(const Plugged&) = delete;
  Plugged& operator=(const Plugged&) = delete;

  // The object's serial: a number the host base gives every object when it
  // is constructed, counting up from 1 over the life of the process, so no
  // two objects ever have the same one, not even an object made in the
  // storage of one destroyed before it (where its address is the same).
  // What an address cannot tell apart, the pair (address, serial) does.
  // Never 0; not saved (a loaded object is a new object).
  std::uint64_t Serial() const { return serial_; }

 private:
  std::uint64_t serial_;
};
