(benchmark b
  :extrasorts (S
    U))
