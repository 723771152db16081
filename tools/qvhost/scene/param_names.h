// SPDX-License-Identifier: Apache-2.0
// How scene files name an object's parameters (by group and label, by label, or by
// index) and the choices of a choice parameter.
//
// An object's control layout is divided into sections by its group breaks
// (layout kind 5). A section after a break that shows an object reference
// (kind 4) is that reference's group; parameters shown there belong to it
// (the mover's "Points to/Offset"). Parameters of the first section, and of
// sections without a reference, have no group. A parameter is then named
//   "#N"           by its index N in the object's parameter list;
//   "Group/Label"  by its group and label (only for parameters in a group);
//   "Label"        by its label alone, when no other parameter has it.
// Names resolve among the parameters of the parameter set being read: an
// older set with fewer parameters can make a label unique that the current
// set repeats.
#pragma once

#include <string>
#include <vector>

class EnumStringParser;
class ParamObj;

namespace qv::qvhost {

// Group name of each parameter (empty: none), by index.
std::vector<std::string> ParamGroups(ParamObj& object);

// The index of the parameter `name` among the first `count` parameters, or
// -1 with a message in *error (unknown, ambiguous, out of range).
int ResolveParamName(ParamObj& object, const std::string& name, int count, std::string* error);

// The shortest name that resolves to parameter `index` among the first
// `count`: its label when unique, else "Group/Label" when that is, else "#N".
std::string CanonicalParamName(ParamObj& object, int index, int count);

// The names of `list`'s choices, in order.
std::vector<std::string> ChoicesOf(const EnumStringParser& list);

}  // namespace qv::qvhost
