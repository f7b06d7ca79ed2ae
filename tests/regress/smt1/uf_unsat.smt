(benchmark uf_unsat
  :status unsat
  :extrasorts (S)
  :extrafuns ((a S) (b S) (c S) (f S S))
  :assumption (= a b)
  :assumption (= b c)
  :formula (not (= (f a) (ite (= a c) (f c) (f b))))
)
