# The Kubernetes commands: saved clusters and kubeconfig contexts, opening and closing clusters,
# browsing an open cluster, objects' documents and changes, pod logs and files on the page's channel, and Helm.
quorv_module(ipc_k8s
  SOURCES k8s/frame.cpp k8s/store.cpp k8s/cluster_commands.cpp k8s/open_commands.cpp k8s/browse_commands.cpp k8s/change_commands.cpp k8s/log_commands.cpp k8s/file_commands.cpp k8s/helm_commands.cpp
  DEPS quorv_k8s quorv_dispatch quorv_state quorv_devops quorv_devops_store quorv_state_ssh quorv_tunnel_route
       quorv_crypto quorv_text quorv_logging quorv_records quorv_container quorv_ipc_container quorv_session_routes)
quorv_ipc_area(LIBRARIES quorv_ipc_k8s
  HEADERS ipc/k8s/entries.hpp
  LISTS k8s_cmd::kEntries
  SWITCH kubernetes "Kubernetes" 50)
