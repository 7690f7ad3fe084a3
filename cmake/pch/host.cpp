// The targets that compile the shared precompiled headers (cmake/QuorvPch.cmake) have this one file.
