// `velmar serve`: polls the brains of a configuration's lines until SIGTERM or SIGINT,
// for the exporters (metrics, MQTT); SIGHUP reloads the configuration, SIGUSR1 prints the
// statistics so far.
#pragma once

#include <string>

namespace velmar::serve {

// The configuration file taken when --config is not given: $XDG_CONFIG_HOME/velmar/serve.toml
// (~/.config/velmar/serve.toml); empty when no home folder is known.
std::string defaultConfigPath();

}  // namespace velmar::serve
