#The passphrase questions and the remembered passphrases of the password manager.
quorv_module(pwmanager_unlock SOURCES unlock.cpp DEPS quorv_prompts quorv_crypto quorv_runtime quorv_logging
                 quorv_text OpenSSL::Crypto Boost::json)
