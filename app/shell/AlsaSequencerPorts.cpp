#include "shell/AlsaSequencerPorts.h"

#include <alsa/asoundlib.h>

#include <mutex>

namespace {

// Without a sequencer ALSA prints "open /dev/snd/seq failed" on each attempt; for the report
// that is a machine without MIDI ports, which it states in its own words.
void DiscardAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsaErrors() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&DiscardAlsaError); });
}

} // namespace

std::optional<std::vector<SequencerPort>> AlsaSequencerPorts::Ports() {
    SilenceAlsaErrors();
    snd_seq_t* sequencer = nullptr;
    if (snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0 || sequencer == nullptr) return std::nullopt;
    const int own = snd_seq_client_id(sequencer);
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_malloc(&client);
    snd_seq_port_info_malloc(&port);
    std::vector<SequencerPort> ports;
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(sequencer, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        if (id == own) continue;
        const int card = snd_seq_client_info_get_card(client);
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(sequencer, port) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port);
            const char* name = snd_seq_port_info_get_name(port);
            ports.push_back({name != nullptr ? name : "", (caps & SND_SEQ_PORT_CAP_SUBS_READ) != 0,
                             (caps & SND_SEQ_PORT_CAP_SUBS_WRITE) != 0, card >= 0 ? card : -1});
        }
    }
    snd_seq_port_info_free(port);
    snd_seq_client_info_free(client);
    snd_seq_close(sequencer);
    return ports;
}
