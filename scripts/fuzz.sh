#!/usr/bin/env bash
# Gate: libFuzzer targets (clang++-14, AddressSanitizer + UBSan) over the pure parsing libraries,
# each seeded from the test fixtures. A crash, a sanitizer report or a timeout fails the gate; the
# input that caused it is kept under $OUT/<target>/crashes. Copy it into fuzz/seeds/<target>/ to
# keep it: the unit tests run every kept input through the target.
#   scripts/fuzz.sh [seconds per target (default 30)] [target...]
#   scripts/fuzz.sh --runs N [target...]   each target runs its corpus, then N inputs in all (CI)
#   --build-only / --no-build (first)      only build the targets / run the targets already built
# Every source is compiled once for all the targets that share it, a library's files in batches.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
do_build=1
do_run=1
case "${1:-}" in
  --build-only) do_run=0; shift ;;
  --no-build) do_build=0; shift ;;
esac
limit=(-max_total_time=30)
if [ "${1:-}" = --runs ]; then
  limit=(-runs="$2")
  shift 2
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  limit=(-max_total_time="$1")
  shift
fi
OUT=${QUORV_FUZZ_DIR:-$ROOT/build/fuzz}
CXX=${QUORV_FUZZ_CXX:-clang++-14}
COMPILE=$CXX
if command -v ccache >/dev/null; then COMPILE="ccache $CXX"; fi
export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros
# shellcheck disable=SC2054 # one flag names the sanitizers, separated by commas
FLAGS=(-std=c++20 -O1 -gline-tables-only -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
  -isystem /usr/include/freerdp2 -isystem /usr/include/winpr2)
# The compilers' large memory in transparent huge pages, as the CMake builds give it
# (cmake/QuorvHugePages.cmake), when the default build has made the library: only the compiles and
# links below get it (AddressSanitizer refuses to run after another preloaded library).
HUGE_PAGES=()
huge_pages_library=${QUORV_HUGE_PAGES_LIBRARY:-$ROOT/build/default/quorv-huge-pages.so}
if [ -f "$huge_pages_library" ]; then
  HUGE_PAGES=(env "LD_PRELOAD=$huge_pages_library${LD_PRELOAD:+:$LD_PRELOAD}"
    "GLIBC_TUNABLES=glibc.malloc.hugetlb=1${GLIBC_TUNABLES:+:$GLIBC_TUNABLES}")
fi

# The sources of a pure library, read from its quorv_module() call.
module_sources() {
  local dir=$1 name=$2
  sed -n "/quorv_module($name\$/,/)/p;/quorv_module($name /,/)/p" "$ROOT/$dir/CMakeLists.txt" |
    grep -oE '[A-Za-z0-9_/]+\.cpp' | sed "s|^|$ROOT/$dir/|"
}

# The files of one library compile in batches of 16 in their CMake order, as the library's own
# unity build batches them (so its files are known to share a batch): reads the sources, writes
# each batch of two or more as one file under $OBJ/batches and prints what to compile.
batched() {
  local name=$1 n=0 k=0 files=() f batch
  mkdir -p "$OBJ/batches"
  while IFS= read -r f; do files+=("$f"); done
  while [ $n -lt ${#files[@]} ]; do
    local part=("${files[@]:n:16}")
    if [ ${#part[@]} -eq 1 ]; then
      printf '%s ' "${part[0]}"
    else
      batch="$OBJ/batches/${name}_$k.cpp"
      printf '#include "%s"\n' "${part[@]}" >"$batch.new"
      cmp -s "$batch.new" "$batch" && rm "$batch.new" || mv "$batch.new" "$batch"
      printf '%s ' "$batch"
    fi
    n=$((n + 16))
    k=$((k + 1))
  done
}

# target name | fuzz source | library sources | seed folders | link flags
targets() {
  local reader
  reader="$(module_sources src/ssh/sshconf ssh_sshconf_reader | batched sshconf_reader) $ROOT/src/ssh/proxy/shell_safe.cpp $ROOT/src/text/utf8.cpp $ROOT/src/process/spawn.cpp"
  echo "sshconf_reader|$ROOT/fuzz/sshconf_reader.cpp|$reader|$ROOT/tests/integration/sshconf/fixtures $ROOT/fuzz/seeds/sshconf_reader|-lfmt -lcrypto"
  echo "sshconf_values|$ROOT/fuzz/sshconf_values.cpp|$reader|$ROOT/fuzz/seeds/sshconf_values|-lfmt -lcrypto"
  echo "known_hosts|$ROOT/fuzz/known_hosts.cpp|$(module_sources src/ssh/knownhosts ssh_knownhosts | batched knownhosts) $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/known_hosts|-lcrypto"
  echo "frame_state|$ROOT/fuzz/frame_state.cpp|$(module_sources src/frames frames | grep -E 'frame_state|encoder' | batched frames) $ROOT/src/runtime/clock.cpp $ROOT/fuzz/log_off.cpp|$ROOT/fuzz/seeds/frame_state|-lfmt"
  # The RFB client's decoders and its whole server stream.
  local rfb
  rfb="$(module_sources src/vnc/rfb rfb_codec | batched rfb_codec)"
  for t in tight zrle trle cursor jpeg stream; do
    echo "rfb_$t|$ROOT/fuzz/rfb_$t.cpp|$rfb|$ROOT/fuzz/seeds/rfb_$t|-lz -lturbojpeg -lcrypto -lfmt"
  done
  # The page's text frames: the call and acknowledgement readers, the id finder, the argument splice.
  echo "page_frames|$ROOT/fuzz/page_frames.cpp|$ROOT/src/shell/frames.cpp $ROOT/src/dispatch/call.cpp $ROOT/src/records/text_source.cpp $ROOT/src/records/json_text.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/page_frames|-lboost_json -lfmt"
  # What an RDP gateway answers: RDCleanPath, its DER and the X.224 confirm.
  echo "rdp_gateway|$ROOT/fuzz/rdp_gateway.cpp|$ROOT/src/rdp/gateway/der.cpp $ROOT/src/rdp/gateway/rdcleanpath.cpp $ROOT/src/rdp/gateway/x224.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/rdp_gateway|-lfmt"
  # The device I/O requests a server sends to a redirected drive, and the paths they name.
  # The server's conversation on the clipboard channel beyond its file lists: formats, data, locks.
  echo "rdp_clipboard_channel|$ROOT/fuzz/rdp_clipboard_channel.cpp|$ROOT/src/rdp/clipboard_channel.cpp $ROOT/src/rdp/clipboard_files.cpp $ROOT/src/text/utf16.cpp $ROOT/src/text/utf8.cpp $ROOT/fuzz/log_off.cpp|$ROOT/fuzz/seeds/rdp_clipboard_channel|-lfmt"
  # The RemoteApp PDUs as FreeRDP's structures hold them, read and run through the channel's state.
  echo "rdp_rail_fields|$ROOT/fuzz/rdp_rail_fields.cpp|$ROOT/src/rdp/rail_fields.cpp $ROOT/src/rdp/rail_client.cpp $(module_sources src/records records | batched records) $ROOT/src/rdp/drive_pdu.cpp $ROOT/src/rdp/drive_root.cpp $ROOT/src/rdp/le_bytes.cpp $ROOT/src/text/utf16.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/rdp_rail_fields|-lboost_json -lfmt"
  echo "rdp_drive_requests|$ROOT/fuzz/rdp_drive_requests.cpp|$ROOT/src/rdp/drive_pdu.cpp $ROOT/src/rdp/drive_root.cpp $ROOT/src/rdp/le_bytes.cpp $ROOT/src/text/utf16.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/rdp_drive_requests|"
  # The server's clipboard file lists and text, and where a received file would be written.
  echo "rdp_clipboard_files|$ROOT/fuzz/rdp_clipboard_files.cpp|$ROOT/src/rdp/clipboard_files.cpp $ROOT/src/text/utf16.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/rdp_clipboard_files|"
  # What a gateway sends on its WebSocket: frames, the framed RDCleanPath answer, the stream after it.
  echo "gateway_stream|$ROOT/fuzz/gateway_stream.cpp|$ROOT/src/rdp/gateway/websocket_stream.cpp $ROOT/src/rdp/gateway/framed.cpp $ROOT/src/rdp/gateway/der.cpp $ROOT/src/rdp/gateway/rdcleanpath.cpp $ROOT/src/rdp/gateway/x224.cpp $ROOT/src/net/tls.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/gateway_stream|-lcurl -lssl -lcrypto -lfmt"
  # The KDC answers of the RDP client's Kerberos: a TCP KDC's reply and a KDC proxy's message.
  local kdc
  kdc="$ROOT/src/rdp/gateway/kdc_client.cpp $ROOT/src/rdp/gateway/kdc_datagram.cpp $ROOT/src/rdp/gateway/der.cpp $ROOT/src/net/http_client.cpp $ROOT/src/net/tls.cpp $ROOT/src/text/utf8.cpp $ROOT/fuzz/log_off.cpp"
  echo "kdc_answers|$ROOT/fuzz/kdc_answers.cpp|$kdc|$ROOT/fuzz/seeds/kdc_answers|-lboost_url -lcurl -lssl -lcrypto -lfmt"
  # A KDC's UDP replies: the datagram read as a reply, strangers' datagrams, the move to TCP.
  echo "kdc_udp_replies|$ROOT/fuzz/kdc_udp_replies.cpp|$kdc|$ROOT/fuzz/seeds/kdc_udp_replies|-lboost_url -lcurl -lssl -lcrypto -lfmt"
  # The server address parser (special URLs, hosts through UTS #46).
  echo "url|$ROOT/fuzz/url.cpp|$ROOT/src/pwmanager/url.cpp|$ROOT/fuzz/seeds/url|-licuuc"
  # A container log body: the 8-byte frame decoder and the text of its pieces.
  echo "log_frames|$ROOT/fuzz/log_frames.cpp|$ROOT/src/container/logs_frames.cpp $ROOT/src/container/log_stream.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/log_frames|-lfmt"
  # What the log file scan prints: the listing reader and the rotated file groups.
  echo "log_file_listing|$ROOT/fuzz/log_file_listing.cpp|$ROOT/src/container/log_files.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/log_file_listing|-lfmt"
  # The tar archive an engine answers for a file inside a container.
  echo "container_archive|$ROOT/fuzz/container_archive.cpp|$(module_sources src/container container_archive | batched container_archive)|$ROOT/fuzz/seeds/container_archive|-larchive"
  # The SQL lexer, statement splitter and risk guard.
  echo "sql_guard|$ROOT/fuzz/sql_guard.cpp|$(module_sources src/db db_sql | batched db_sql) $ROOT/src/db/value_text.cpp $ROOT/src/text/utf8.cpp $ROOT/src/text/utf16.cpp|$ROOT/fuzz/seeds/sql_guard|-licuuc"
  # The kubeconfig reader: merged YAML documents and the contexts listed from them.
  echo "kubeconfig|$ROOT/fuzz/kubeconfig.cpp|$(module_sources src/k8s k8s_kubeconfig | batched k8s_kubeconfig)|$ROOT/fuzz/seeds/kubeconfig|-lyaml-cpp"
  # What the API server sends on a command's WebSocket: frames and channels.
  echo "exec_channels|$ROOT/fuzz/exec_channels.cpp|$(module_sources src/k8s k8s_exec_channels | batched k8s_exec_channels)|$ROOT/fuzz/seeds/exec_channels|"
  # A list answer of the API server read as it arrives, item by item.
  echo "k8s_list|$ROOT/fuzz/k8s_list.cpp|$(module_sources src/k8s k8s_list_reader | batched k8s_list_reader)|$ROOT/fuzz/seeds/k8s_list|-lboost_json"
  # A pod's log body cut into lines as it arrives (a followed log).
  echo "k8s_pod_log|$ROOT/fuzz/k8s_pod_log.cpp|$ROOT/src/k8s/pod_log.cpp $ROOT/src/k8s/kinds.cpp $ROOT/src/k8s/object_names.cpp $ROOT/src/text/rules.cpp $ROOT/src/net/url_encode.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/k8s_pod_log|-lfmt"
  # The API server's Status objects: a failure answer's body and a command's final Status.
  echo "k8s_status|$ROOT/fuzz/k8s_status.cpp|$ROOT/src/k8s/status_answer.cpp|$ROOT/fuzz/seeds/k8s_status|-lboost_json"
  # Helm's release records out of their Secrets.
  echo "helm_release|$ROOT/fuzz/helm_release.cpp|$(module_sources src/k8s k8s_helm_release | batched k8s_helm_release) $(module_sources src/k8s k8s_manifest | batched k8s_manifest) $ROOT/src/records/json_text.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/helm_release|-lz -lyaml-cpp -lboost_json -lfmt"
  # An object's document: YAML to JSON and back.
  echo "manifest_yaml|$ROOT/fuzz/manifest_yaml.cpp|$(module_sources src/k8s k8s_manifest | batched k8s_manifest) $ROOT/src/records/json_text.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/manifest_yaml|-lyaml-cpp -lboost_json -lfmt"
  # The plug-in manifest ("plugin.toml" on toml++, read as the manifest record).
  echo "plugin_manifest|$ROOT/fuzz/plugin_manifest.cpp|$(module_sources src/plugin plugin_records | batched plugin_records) $(module_sources src/records records | batched records) $ROOT/src/text/utf16.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/plugin_manifest|-ltomlplusplus -lboost_json -lfmt"
  # The marketplace's registry feed (the record reader) and the plug-in archive unpacker (libzip).
  echo "marketplace_feed|$ROOT/fuzz/marketplace_feed.cpp|$(module_sources src/plugin plugin_records | batched plugin_records) $(module_sources src/records records | batched records) $ROOT/src/text/utf16.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/marketplace_feed|-ltomlplusplus -lboost_json -lfmt"
  # The recipe registry's feed and the header of a recipe script it serves.
  echo "recipe_feed|$ROOT/fuzz/recipe_feed.cpp|$ROOT/src/recipe/feed.cpp $ROOT/src/recipe/schema.cpp $ROOT/src/guard/danger.cpp $(module_sources src/records records | batched records) $ROOT/src/text/utf16.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/recipe_feed|-lboost_json -lfmt"
  echo "plugin_archive|$ROOT/fuzz/plugin_archive.cpp|$(module_sources src/plugin plugin_unpack | batched plugin_unpack) $ROOT/src/text/utf8.cpp $ROOT/src/text/utf16.cpp|$ROOT/fuzz/seeds/plugin_archive|-lzip"
  # The readers of the container engine's list answers.
  echo "container_listing|$ROOT/fuzz/container_listing.cpp|$(module_sources src/container container_listing | batched container_listing)|$ROOT/fuzz/seeds/container_listing|-lboost_json"
  # The SQL Server client's reply tokens, read whole and packet by packet.
  echo "tds_tokens|$ROOT/fuzz/tds_tokens.cpp|$ROOT/src/db/mssql/tokens.cpp $ROOT/src/db/mssql/tds_bytes.cpp $ROOT/src/db/mssql/tds_types.cpp $ROOT/src/db/mssql/value_text.cpp $ROOT/src/db/mssql/code_page.cpp $ROOT/src/db/value_text.cpp $ROOT/src/text/utf16.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/tds_tokens|"
  # The SQL Server client's pre-login answer: its packets, its options and the encryption decision.
  echo "tds_prelogin|$ROOT/fuzz/tds_prelogin.cpp|$ROOT/src/db/mssql/messages.cpp $ROOT/src/db/mssql/tds_bytes.cpp $ROOT/src/text/utf16.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/tds_prelogin|"
  # What OpenTofu prints: the saved plan's JSON, the provider schemas, the outputs, the workspaces.
  echo "tofu_readers|$ROOT/fuzz/tofu_readers.cpp|$(module_sources src/tofu/readers tofu_readers | batched tofu_readers) $ROOT/src/tofu/schema_fields.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/tofu_readers|-lboost_json -lfmt"
  # What the Passbolt client prints: the listing, one entry's password, entry ids, the version.
  echo "pwmanager_output|$ROOT/fuzz/pwmanager_output.cpp|$ROOT/src/pwmanager/runner_output.cpp $(module_sources src/records records | batched records) $ROOT/src/text/utf16.cpp $ROOT/src/crypto/secret_bytes.cpp $ROOT/src/crypto/sodium_init.cpp $ROOT/src/core/wipe.cpp $ROOT/src/text/utf8.cpp $ROOT/src/text/lower_case.cpp $ROOT/src/text/shorten.cpp|$ROOT/fuzz/seeds/pwmanager_output|-lsodium -licuuc -lboost_json -lfmt"
  # What database detection reads from a host: its listing command's output and a server's greeting.
  echo "db_detect|$ROOT/fuzz/db_detect.cpp|$ROOT/src/db/detect/detect_output.cpp $ROOT/src/db/detect/listen_address.cpp $ROOT/src/text/lower_case.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/db_detect|-licuuc"
  # A backup file: its header, its sealed body and the strict reader of the document inside.
  echo "backup_file|$ROOT/fuzz/backup_file.cpp|$ROOT/src/backup/bundle.cpp $ROOT/src/backup/bundle_file.cpp $ROOT/src/vault/errors.cpp $ROOT/src/vault/settings.cpp $(module_sources src/records records | batched records) $ROOT/src/text/utf16.cpp $ROOT/src/crypto/aead.cpp $ROOT/src/crypto/argon2.cpp $ROOT/src/crypto/hkdf.cpp $ROOT/src/crypto/random.cpp $ROOT/src/crypto/secret_bytes.cpp $ROOT/src/crypto/sodium_init.cpp $ROOT/src/core/wipe.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/backup_file|-lsodium -largon2 -lcrypto -lboost_json -lfmt"
  # The strict record reader over records of each form it reads.
  echo "records_reader|$ROOT/fuzz/records_reader.cpp|$(module_sources src/records records | batched records) $ROOT/src/text/utf16.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/records_reader|-lboost_json -lfmt"
  # The MCP endpoint's request bodies: its JSON reader, the scan for repeated request members and
  # the reading of each message as a JSON-RPC request.
  echo "mcp_requests|$ROOT/fuzz/mcp_requests.cpp|$ROOT/src/mcp/repeated_keys.cpp $ROOT/src/mcp/rpc_request.cpp|$ROOT/fuzz/seeds/mcp_requests|-lboost_json"
  # The HTTP front of the page's server and of the MCP endpoint: requests read with their limits,
  # and the checks before an answer.
  echo "http_requests|$ROOT/fuzz/http_requests.cpp|$ROOT/src/net/http_exchange.cpp $ROOT/src/net/http_serving.cpp $ROOT/src/shell/access.cpp|$ROOT/fuzz/seeds/http_requests|-lcrypto"
  # The MCP endpoint's check that a request names it by a loopback name: header values and requests.
  echo "mcp_host_origin|$ROOT/fuzz/mcp_host_origin.cpp|$ROOT/src/mcp/host_check.cpp $ROOT/src/net/http_exchange.cpp $ROOT/src/net/http_serving.cpp|$ROOT/fuzz/seeds/mcp_host_origin|"
  # The explorer's folder listing: the whole output and its `find` and `ls` forms.
  echo "explorer_listing|$ROOT/fuzz/explorer_listing.cpp|$ROOT/fuzz/sftp_listing_unit.cpp $ROOT/src/sftp/listing_reader.cpp $ROOT/src/sftp/errors.cpp $ROOT/src/ssh/base/shell_quote.cpp $ROOT/src/text/lower_case.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/explorer_listing|-licuuc -lfmt"
  # What the container engine answers: the HTTP/1.1 answer and the JSON bodies read whole.
  echo "engine_answers|$ROOT/fuzz/engine_answers.cpp|$ROOT/fuzz/container_api_unit.cpp $ROOT/src/net/http1_parser.cpp $ROOT/src/container/listing.cpp $ROOT/src/sessions/sorted_json.cpp $ROOT/src/net/url_encode.cpp $(module_sources src/records records | batched records) $ROOT/src/text/utf16.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/engine_answers|-lboost_json -lfmt -lssl -lcrypto"
  # The updater's readers of a release's signature file and of its public key, and the check.
  echo "update_signature|$ROOT/fuzz/update_signature.cpp|$ROOT/src/update/minisign.cpp $ROOT/src/crypto/encoding.cpp $ROOT/src/crypto/secret_bytes.cpp $ROOT/src/crypto/sodium_init.cpp $ROOT/src/core/wipe.cpp|$ROOT/fuzz/seeds/update_signature|-lsodium -lcrypto"
  # The vault sync's reading of the cloud database's pipeline replies and its statement cutter.
  echo "sync_replies|$ROOT/fuzz/sync_replies.cpp|$ROOT/src/vault/sync/hrana.cpp $ROOT/src/vault/errors.cpp $ROOT/src/crypto/encoding.cpp $ROOT/src/crypto/aead.cpp $ROOT/src/crypto/random.cpp $ROOT/src/crypto/secret_bytes.cpp $ROOT/src/crypto/sodium_init.cpp $ROOT/src/core/wipe.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/sync_replies|-lsqlite3 -lsodium -lcrypto -lboost_json -lfmt"
  # The Redis client's reply reader, whole and in pieces.
  echo "resp_replies|$ROOT/fuzz/resp_replies.cpp|$ROOT/src/db/redis/resp.cpp|$ROOT/fuzz/seeds/resp_replies|"
  # The Redis browser's readers of INFO, INFO keyspace and CLIENT LIST, and its key texts.
  echo "redis_text|$ROOT/fuzz/redis_text.cpp|$ROOT/src/db/redis/text.cpp $ROOT/src/db/redis/command_line.cpp $ROOT/src/text/lower_case.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/redis_text|-licuuc"
  # What a measured host prints for its sampling commands, and the samples made of it.
  echo "monitoring_sample|$ROOT/fuzz/monitoring_sample.cpp|$ROOT/src/monitoring/parsers.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/monitoring_sample|"
  # A run's output cut into lines (Ansible's and OpenTofu's runs), whole and in pieces.
  echo "output_lines|$ROOT/fuzz/output_lines.cpp|$ROOT/src/process/line_splitter.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/output_lines|"
  # An imported CSV file's records, read back from the lines written of them.
  echo "csv_import|$ROOT/fuzz/csv_import.cpp|$ROOT/fuzz/csv_reader_unit.cpp $ROOT/src/db/csv/csv_line.cpp $ROOT/src/db/csv/csv_parser.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/csv_import|"
  # Which archive tools a host has, out of the probe command's output.
  echo "archive_tools|$ROOT/fuzz/archive_tools.cpp|$ROOT/src/sftp/archive.cpp $ROOT/src/sftp/transfer_text.cpp $ROOT/src/ssh/base/shell_quote.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/archive_tools|"
  # The connection set-up a remote X client sends through an X11 channel, gathered in pieces.
  echo "x11_setup|$ROOT/fuzz/x11_setup.cpp|$ROOT/src/x11/setup_check.cpp|$ROOT/fuzz/seeds/x11_setup|"
  # A theme registry's list and a theme document, as the installer and the installed folder read them.
  echo "theme_documents|$ROOT/fuzz/theme_documents.cpp|$ROOT/src/theme/document.cpp $(module_sources src/records records | batched records) $ROOT/src/text/utf16.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/theme_documents|-lboost_json -lfmt"
  # The display's cookie out of `xauth list`'s output.
  echo "xauth_list|$ROOT/fuzz/xauth_list.cpp|$ROOT/fuzz/xauth_unit.cpp $ROOT/src/crypto/random.cpp $ROOT/src/crypto/secret_bytes.cpp $ROOT/src/crypto/sodium_init.cpp $ROOT/src/core/wipe.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/xauth_list|-lsodium -lfmt"
  # A Kubernetes credential plug-in's answer (an ExecCredential).
  echo "exec_credential|$ROOT/fuzz/exec_credential.cpp|$ROOT/fuzz/exec_plugin_unit.cpp $ROOT/src/k8s/time_text.cpp|$ROOT/fuzz/seeds/exec_credential|-lboost_json"
  # The updater's release feed and the signature text it carries.
  echo "update_feed|$ROOT/fuzz/update_feed.cpp|$ROOT/fuzz/updater_unit.cpp $ROOT/src/update/install.cpp $ROOT/src/update/minisign.cpp $ROOT/src/net/http_client.cpp $ROOT/src/net/tls.cpp $ROOT/src/crypto/encoding.cpp $ROOT/src/crypto/secret_bytes.cpp $ROOT/src/crypto/sodium_init.cpp $ROOT/src/core/wipe.cpp $ROOT/fuzz/log_off.cpp|$ROOT/fuzz/seeds/update_feed|-lcurl -lsodium -lssl -lcrypto -lboost_json -lfmt"
  # The SOCKS server of a dynamic forward: the requests local applications send.
  echo "socks_requests|$ROOT/fuzz/socks_requests.cpp|$ROOT/src/ssh/forwarding/socks.cpp $ROOT/src/ssh/forwarding/byte_stream.cpp $ROOT/src/ssh/forwarding/peer_gone.cpp $ROOT/src/runtime/deadline.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/socks_requests|"
  # The proxy client's reading of SOCKS4, SOCKS5 and HTTP CONNECT answers.
  echo "proxy_replies|$ROOT/fuzz/proxy_replies.cpp|$ROOT/src/ssh/proxy/socks.cpp $ROOT/src/ssh/proxy/http_connect.cpp $ROOT/src/ssh/net/address.cpp $ROOT/src/crypto/encoding.cpp $ROOT/src/crypto/secret_bytes.cpp $ROOT/src/crypto/sodium_init.cpp $ROOT/src/core/wipe.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/proxy_replies|-lsodium -lfmt -lcrypto"
  # A server's host keys announcement after the key exchange.
  echo "hostkeys_announcement|$ROOT/fuzz/hostkeys_announcement.cpp|$ROOT/src/ssh/client/hostkeys_announcement.cpp|$ROOT/fuzz/seeds/hostkeys_announcement|"
  # The API version a container engine reports.
  echo "engine_version|$ROOT/fuzz/engine_version.cpp|$ROOT/fuzz/engine_client_unit.cpp $ROOT/src/net/http1_parser.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/engine_version|-lfmt -lssl -lcrypto"
  # Private-key files: their format, the OpenSSH container and PuTTY's key files.
  echo "key_files|$ROOT/fuzz/key_files.cpp|$(module_sources src/ssh/keys ssh_keys | batched ssh_keys) $ROOT/src/core/regular_file.cpp $ROOT/src/core/wipe.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/key_files|-lssh -largon2 -lcrypto"
  # A container file shown once: its last lines out of the file's content.
  echo "container_file_once|$ROOT/fuzz/container_file_once.cpp|$ROOT/fuzz/file_follow_unit.cpp $ROOT/src/report/redact.cpp $ROOT/src/container/archive_read.cpp $ROOT/src/container/log_files.cpp $ROOT/src/container/log_stream.cpp $ROOT/src/container/logs_frames.cpp $ROOT/src/text/utf8.cpp|$ROOT/fuzz/seeds/container_file_once|-larchive -lre2 -lboost_json -lfmt"
  # The AI client's reading of the service's chat answers and model lists.
  echo "ai_answers|$ROOT/fuzz/ai_answers.cpp|$ROOT/src/net/http_client.cpp $ROOT/src/net/tls.cpp $ROOT/src/net/document_fetch.cpp $(module_sources src/records records | batched records) $ROOT/src/text/utf16.cpp $ROOT/src/text/utf8.cpp $ROOT/fuzz/log_off.cpp|$ROOT/fuzz/seeds/ai_answers|-lcurl -lssl -lcrypto -lboost_json -lfmt"
}

wanted=("$@")
failed=()
OBJ=$OUT/obj
mkdir -p "$OUT" "$OBJ"
object_of() { printf '%s/%s.o' "$OBJ" "$(printf '%s' "$1" | sed "s|^$ROOT/||; s|/|_|g")"; }

selected=()
while IFS= read -r line; do
  name=${line%%|*}
  if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " =~ " $name " ]]; then continue; fi
  selected+=("$line")
done < <(targets)

build_targets() {
# Every source of the selected targets, once, compiled in parallel (cached by ccache when there is one).
echo "== fuzz: building"
# The common headers first, once (fuzz/pch.hpp): every file starts from them (about a quarter less
# compile time for the whole build). Made without ccache: the header names this tree's files by
# their absolute paths, and ccache, which hashes paths relative to the tree, would hand another
# tree's header to this one (a clone's, gone once the clone is). The files compiled from it are
# cached as before, each under the header's own content.
"${HUGE_PAGES[@]}" "$CXX" "${FLAGS[@]}" -fpch-instantiate-templates -x c++-header "$ROOT/fuzz/pch.hpp" \
  -o "$OBJ/pch.hpp.pch"
for line in "${selected[@]}"; do
  IFS='|' read -r _ source sources _ _ <<<"$line"
  # shellcheck disable=SC2086
  printf '%s\n' $source $sources
# A file with coroutines (the readers that take a socket or a byte stream) compiles without UBSan's
# check of indirect calls' function types: clang 14 cannot place that check's data beside the
# split parts of a coroutine ("Cannot represent a difference across sections").
done | sort -u | "${HUGE_PAGES[@]}" xargs -P "${QUORV_FUZZ_JOBS:-$(nproc)}" -I{} sh -c \
  'o="$0/$(printf "%s" "$1" | sed "s|^$2/||; s|/|_|g").o"; more=; grep -qE "co_(await|return)" "$1" && more=-fno-sanitize=function; $3 $4 $more -I"$2/src" -Winvalid-pch -include-pch "$0/pch.hpp.pch" -c "$1" -o "$o"' \
  "$OBJ" {} "$ROOT" "$COMPILE" "${FLAGS[*]}"
for line in "${selected[@]}"; do
  IFS='|' read -r name source sources _ libs <<<"$line"
  mkdir -p "$OUT/$name"
  rm -f "$OUT/$name/$name"
  objects=()
  for src in $source $sources; do objects+=("$(object_of "$src")"); done
  # The UTF-8 check validates through simdjson.
  case " $source $sources " in *"/src/text/utf8.cpp "*) libs="$libs -lsimdjson" ;; esac
  # shellcheck disable=SC2086
  "${HUGE_PAGES[@]}" "$CXX" -fsanitize=fuzzer,address,undefined "${objects[@]}" $libs -o "$OUT/$name/$name" &
done
wait
}

[ "$do_build" = 0 ] || build_targets
if [ "$do_run" = 0 ]; then
  for line in "${selected[@]}"; do
    name=${line%%|*}
    [ -x "$OUT/$name/$name" ] || { echo "fuzz $name FAILED: it did not build" >&2; exit 1; }
  done
  echo "fuzz targets built"
  exit 0
fi

# run_target LINE: one target over its seeds and the inputs of the limit; its output goes to
# $OUT/<target>/log.txt and its outcome (0 or the fuzzer's status) to $OUT/<target>/status.
run_target() {
  local name seeds dir folder f rc=0
  IFS='|' read -r name _ _ seeds _ <<<"$1"
  dir="$OUT/$name"
  rm -f "$dir/status" "$dir/log.txt"
  mkdir -p "$dir/corpus" "$dir/crashes"
  # Seeds: every fixture file, copied flat so the corpus folder holds only files.
  for folder in $seeds; do
    [ -d "$folder" ] || continue
    find "$folder" -type f -size -64k -print0 | while IFS= read -r -d '' f; do
      cp "$f" "$dir/corpus/seed-$(printf '%s' "$f" | sha1sum | cut -c1-16)"
    done
  done
  # An input that runs past 60 s is a hang. The alarm counts wall time and the gate runs at the
  # lowest priority beside the tests, so a tighter bound fails slow but finite inputs on a loaded
  # machine (the configuration reader's inputs that include themselves a thousand times take 25 s
  # under the sanitizers on an idle core).
  (cd "$dir/crashes" && "$dir/$name" "${limit[@]}" -timeout=60 -rss_limit_mb=2048 \
    -print_final_stats=1 "$dir/corpus" >"$dir/log.txt" 2>&1) || rc=$?
  echo "$rc" >"$dir/status"
}

# Each target is one fuzzing process: as many run at once as QUORV_FUZZ_JOBS (the cores without it),
# and their outcomes are printed in the targets' order once all have ended.
echo "== fuzz: running (${limit[*]} per target)"
jobs_at_once=${QUORV_FUZZ_JOBS:-$(nproc)}
running=0
for line in "${selected[@]}"; do
  name=${line%%|*}
  [ -x "$OUT/$name/$name" ] || continue
  if [ "$running" -ge "$jobs_at_once" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$line" &
  running=$((running + 1))
done
wait
for line in "${selected[@]}"; do
  name=${line%%|*}
  dir="$OUT/$name"
  if [ ! -x "$dir/$name" ]; then
    echo "fuzz $name FAILED: it did not build" >&2
    failed+=("$name")
  elif [ "$(cat "$dir/status" 2>/dev/null)" != 0 ]; then
    tail -40 "$dir/log.txt" >&2
    echo "fuzz $name FAILED: the input is in $dir/crashes" >&2
    failed+=("$name")
  else
    printf '%-16s %s\n' "$name" "$(grep -E "stat::number_of_executed_units" "$dir/log.txt" | tail -1)"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzing passed"
