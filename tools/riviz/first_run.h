// The first-run set-up: without a client configuration, riviz makes the embedded default, a sample tree with its configuration.
//
// SetUpEmbeddedDefault does nothing when the client configuration
// ($KTR_CLIENT_CONFIG, else $XDG_CONFIG_HOME/ktr/client.conf) exists.
// Otherwise it makes, in the data folder $XDG_DATA_HOME/ktr (default
// ~/.local/share/ktr, owner-only):
//   - sample.ktr, the tree "SAMPLE" with the organisation O=Sample, its units
//     and users (sample_organisation.h) and its administrator CN=Admin;
//   - sample-admin.password, the administrator's generated password
//     (owner-only; the store keeps only its salted hash);
// and then the client configuration naming the tree as the default, with
// O=Sample as the default context and CN=Admin logging in.
//
// The configuration is written last, in one step, so a configuration always
// names a finished tree. Set-ups are serialised by a lock file in the data
// folder, so two first runs at once make one tree: the second finds the
// configuration the first wrote. A set-up that was cut short leaves a marker
// file, and the next run removes what it had made and starts again; a store
// found without marker and without configuration is not touched.
//
// Threading: the main thread, before any control exists (it points the
// client at a set-up configuration while it fills the tree).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace riviz::cli {

class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Nothing when a client configuration exists; else the one line that says
// what was made (naming the password file, never the password). Throws
// SetupError when the set-up fails, having removed what it made.
std::optional<std::string> SetUpEmbeddedDefault();

}  // namespace riviz::cli
