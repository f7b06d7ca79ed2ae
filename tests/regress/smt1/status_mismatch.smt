(benchmark status_mismatch
  :status sat
  :extrapreds ((p))
  :formula (and p (not p))
)
