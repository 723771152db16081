// SPDX-License-Identifier: Apache-2.0
// The host as one Python process holds it: the plug-in registry, the lock around the host core, and
// which scene's planet the core holds.
//
// The host core (globalCore: the clock, the planet) is one per process, and
// every scene evaluates against it: a scene's Evaluate sets the core's
// clock, loading sets its planet. So every call that touches a scene, its
// objects or the registry runs under one process-wide lock (HostLock); two
// scenes used from two threads take turns, and one scene used from two
// threads at once never sees a half-done evaluation. Whoever takes the lock
// releases Python's GIL first, so that a thread blocked on it holds nothing
// and Python threads run meanwhile.
//
// Uses: the host's registry and core, the scene.
#pragma once

#include <mutex>
#include <string>

class PluginRegistry;

namespace qv::qvhost {

class Scene;

// Every call into the host, scenes and registry holds it. Recursive: a
// thread that holds it may run Python code (a signal handler, a collection
// letting a scene go) that takes it again.
std::recursive_mutex& HostLock();

// The directory the modules are loaded from, found relative to this Python
// module's own file as the program finds ../plugins beside itself: in the
// build tree <build>/python/../plugins, installed under a prefix
// <prefix>/lib/python3/dist-packages/../../qvhost/plugins. Empty when
// neither exists. Needs no lock.
const std::string& PluginDirectory();

// The registry, loaded from PluginDirectory() on first use and kept for the
// rest of the process (objects must not outlive their modules' code), as
// the program keeps its modules. Call with HostLock held.
const PluginRegistry& Registry();

// Gives the core the planet of `scene` unless it holds it already (another
// scene loaded since set its own). Call with HostLock held, before `scene`
// is evaluated.
void ClaimPlanet(Scene& scene);
// `scene` set the core's planet itself (it was just loaded). With HostLock held.
void NotePlanetOwner(const Scene* scene);
// `scene` is going: forget it as the planet's owner. With HostLock held.
void ForgetPlanetOwner(const Scene* scene);

}  // namespace qv::qvhost
