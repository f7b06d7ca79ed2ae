(benchmark b
  :extrafuns ((p Bool))
  :formula p)
