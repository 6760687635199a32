-- a line comment
select /* block
comment */ x, :name, :p1 from t where y = .5 and z <> 1e-3 and w like 'a%';