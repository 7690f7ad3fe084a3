#The passphrase questions and the remembered passphrases of the password manager.
quorv_module(pwmanager_unlock SOURCES unlock.cpp DEPS quorv_pwmanager_config quorv_prompts quorv_crypto quorv_runtime quorv_logging
                 quorv_text OpenSSL::Crypto Boost::json)

# Resolving a saved session's reference to the password of a Passbolt entry.
quorv_module(pwmanager_resolve
  SOURCES resolve.cpp
  DEPS quorv_pwmanager_unlock quorv_pwmanager_config quorv_pwmanager_runner quorv_sessions quorv_text
       Boost::url)
