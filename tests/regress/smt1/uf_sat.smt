(benchmark uf_sat
  :source { written for the tests; a stray |b| and {braces\} in a user value }
  :status sat
  :logic QF_UF
  :extrasorts (S)
  :extrafuns ((a S) (b S) (f S S))
  :extrapreds ((p) (q S))
  :assumption (not (= a b))
  :formula
  (flet ($e (= (f a) b))
    (let (?x (f b))
      (and $e (if_then_else p (q ?x) (not (q a))) (distinct a ?x |b|))))
)
; a final comment without a line feed