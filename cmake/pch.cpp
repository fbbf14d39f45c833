// The translation unit that compiles the precompiled header every target reuses.
